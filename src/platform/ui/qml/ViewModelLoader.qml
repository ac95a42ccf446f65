import QtQuick

// A view built for the view model it is given, and built again when it is given another; without
// one it shows nothing. The view takes the model as its required property `viewModel`.
Loader {
    id: loader

    required property url view
    // Of whatever type the view takes; its required property checks it.
    required property var viewModel

    function build() {
        loader.setSource(loader.viewModel ? loader.view : "", {viewModel: loader.viewModel});
    }
    onViewModelChanged: build()
    Component.onCompleted: build()
}
