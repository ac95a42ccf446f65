import QtQuick
import QtWebEngine
import Kestrune.Ui

// The server's login page. Layout and wiring only: ZorvaneShareLoginView decides everything.
WebEngineView {
    id: webView

    required property ZorvaneShareLoginView viewModel

    objectName: "loginWebView"
    profile: viewModel.profile
    webChannel: viewModel.channel
    webChannelWorld: viewModel.channelWorld

    Component.onCompleted: viewModel.attach(webView)
    onJavaScriptDialogRequested: request => viewModel.refuseDialog(request)
    onAuthenticationDialogRequested: request => viewModel.refuseDialog(request)

    Shortcut {
        sequences: [StandardKey.Back]
        onActivated: webView.goBack()
    }
    Shortcut {
        sequences: [StandardKey.Forward]
        onActivated: webView.goForward()
    }
}
