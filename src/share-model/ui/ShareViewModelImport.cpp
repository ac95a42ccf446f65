/*
 * Starts an import of picked photos, at once if the operation runner is free, otherwise after a
 * wait that asks again at intervals. The waiting runs on a background task beside the runner, but
 * each decision is made in a post to the main thread, where the connection and the busy state are
 * read and the import is started in one go. The photo identifiers, target and completion are moved
 * along that path and end up in the operation's body, which hands them to SharePhotosImport. A
 * request that cannot start reports false through its completion.
 */
#include "share-model/ui/ShareViewModel.hpp"

#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "share-model/SharePhotosImport.hpp"
#include "share-model/ui/MainHandoff.hpp"

namespace kestrune {

void ShareViewModel::setUploadedCount(int count) { uploadedCount_ = count; }

void ShareViewModel::importFromPhotos(std::vector<std::string> localIdentifiers, ZorvaneLibraryUploadTarget target,
                                         std::function<void(bool)> completion) {
    if (localIdentifiers.empty() || !isConnected_) {
        if (completion) completion(false);
        return;
    }
    if (!isBusy()) {
        startImport(std::move(localIdentifiers), std::move(target), std::move(completion));
        return;
    }
    // The picker's items must not be lost to a busy runner: look again on each tick, and start in
    // the very check that finds the runner free, so nothing can take it in between.
    auto request = std::make_shared<std::tuple<std::vector<std::string>, ZorvaneLibraryUploadTarget,
                                               std::function<void(bool)>>>(
        std::move(localIdentifiers), std::move(target), std::move(completion));
    // Must run beside the runner and not in it: a wait that took the runner's place would itself
    // keep isBusy true.
    operations_.startBeside<void>([this, request](OperationScope&) {
        for (;;) {
            try {
                sleepFor(kImportWaitInterval, services_.clock);
            } catch (const CancellationError&) {
                // The check below sees the cancellation.
            }
            const bool cancelled = isCurrentTaskCancelled();
            // A fresh handoff for each round, as it carries a single answer: true ends the loop,
            // false means the runner is still busy.
            auto decided = std::make_shared<MainHandoff<bool>>();
            post([this, request, cancelled, decided] {
                auto& [identifiers, target, completion] = *request;
                // Cancellation and a lost connection come before the busy check, so a request that
                // is given up does not start an import just because the runner became free.
                if (!isConnected_ || cancelled) {
                    if (completion) completion(false);
                    decided->set(true);
                } else if (!isBusy()) {
                    // The request is moved from in this branch, which also ends the loop, so no
                    // later round sees the emptied values.
                    startImport(std::move(identifiers), std::move(target), std::move(completion));
                    decided->set(true);
                } else {
                    decided->set(false);
                }
            });
            // A model that goes away drops the check; its cancellation ends the wait here.
            if (cancelled || decided->wait()) return;
        }
    }, OperationRunner::Handlers<void>{});
}

void ShareViewModel::startImport(std::vector<std::string> localIdentifiers, ZorvaneLibraryUploadTarget target,
                                    std::function<void(bool)> completion) {
    runOperation("Importing from Photos…", true,
                 [this, localIdentifiers = std::move(localIdentifiers), target = std::move(target),
                  completion = std::move(completion)](ShareOperationContext& context) {
                     importBody(context, localIdentifiers, target, completion);
                 });
}

void ShareViewModel::importBody(ShareOperationContext& context, const std::vector<std::string>& localIdentifiers,
                                   const ZorvaneLibraryUploadTarget& target,
                                   const std::function<void(bool)>& completion) {
    // The currency check captures a copy of the context, so it does not depend on this reference.
    SharePhotosImport import(context.client(), photoLibrary(), context.main(),
                             [context] { return context.isCurrent(); },
                             {[this](double fraction) { setProgress(fraction); },
                              [this](const std::string& text) { setStatusMessage(text); },
                              [this](const std::string& text) { setErrorMessage(text); },
                              [this](int count) { setUploadedCount(count); }});
    import.run(localIdentifiers, target, completion);
}

}  // namespace kestrune
