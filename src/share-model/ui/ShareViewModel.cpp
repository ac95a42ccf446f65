/*
 * Runs one window's sharing session: blocking client calls go to workers, and their results come
 * back to the main thread, where the setters store them and emit change signals. Work takes one of
 * two paths: runOperation holds the busy flag and ends in finishOperation, while startDirect runs
 * beside it and reports only to its completion. Both make the client on first use and count a
 * server wait until the work has ended. The account generation ties the paths together: a reset
 * raises it, and a direct call that captured the old number drops its result. The connection,
 * account and generation are also copied to a mirror for workers and to the preview context.
 */
#include "share-model/ui/ShareViewModel.hpp"

#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "share-client/ZorvaneShareClient.hpp"
#include "share-model/ShareModelRules.hpp"
#include "share-model/ui/ShareOperationStatus.hpp"
#include "share-wire/ZorvaneShareError.hpp"
#include "sign-in/ZorvanePasskeyLoginClient.hpp"
#include "sign-in/ZorvaneWebPasskeyLoginClient.hpp"

#include <algorithm>

namespace kestrune {

// ---- Life ----

ShareViewModel::ShareViewModel(ShareServices& services, QObject* parent)
    : ShareLibrary(parent), services_(services), executor_(*this) {
    // A reset can change all three values, so previewSessionChanged may come several times for one
    // sign-out.
    for (auto signal : {&ShareViewModel::isConnectedChanged, &ShareViewModel::authenticatedAccountIDChanged,
                        &ShareViewModel::accountGenerationChanged}) {
        connect(this, signal, this, &ZorvaneSharePreviewFetcher::previewSessionChanged);
    }
    // The status object holds the stop action; cancelOperation checks isBusy itself, so a stop
    // that arrives after the end does nothing.
    status_->setCancelHandler([this] { cancelOperation(); });
}

ShareViewModel::~ShareViewModel() {
    // Metadata loads in the cache's tasks use the client too; they stop before it goes.
    closeMediaAccess();
    // The runners' workers are joined as the runners go, first of the members and so before the
    // client; their ends will never run, and still owe their keep-alive an end.
    for (const auto token : keepAliveTokens_) services_.keepAlive.end(token, false);
    // The media state is shared with fetches that can outlive the model, so destroying the member
    // alone would not stop calls that still use the client.
    shutDownPreviewMedia();
}

// The counter is atomic because workers may post too.
void ShareViewModel::post(std::function<void()> work) {
    ++postCount_;
    executor_.post(std::move(work));
}

ZorvaneShareClient& ShareViewModel::client() {
    // client_ is assigned only after construction succeeds. If the settings throw, it stays null
    // and the next call starts afresh.
    if (!client_) {
        client_ = std::make_unique<ZorvaneShareClient>(ZorvaneShareClient::Dependencies{
            services_.settings(), services_.sessionConfiguration, services_.vault(), services_.sharedCookies,
            services_.webViewCookies, executor_, services_.clock});
        // Posted to this model's executor, so an invalidation that outlives the model is dropped.
        client_->setOnSessionInvalidated([this] { resetToSignedOut(); });
        // Preview calls run on workers and use only a client that was published to them, so this
        // follows the assignment of client_.
        publishPreviewClient();
    }
    return *client_;
}

// ---- Setters ----

std::optional<double> ShareViewModel::progress() const { return status_->progress(); }
// These calls pass straight through to the status object. The model keeps no copy, so there is
// nothing to keep in step.
const std::string& ShareViewModel::statusMessage() const { return status_->statusMessage(); }
const std::optional<std::string>& ShareViewModel::errorMessage() const { return status_->errorMessage(); }
void ShareViewModel::setStatusMessage(std::string text) { status_->setStatusMessage(std::move(text)); }
void ShareViewModel::setErrorMessage(std::optional<std::string> text) { status_->setErrorMessage(std::move(text)); }
void ShareViewModel::setProgress(std::optional<double> fraction) { status_->setProgress(fraction); }
void ShareViewModel::setBusy(bool busy) { status_->setBusy(busy); }
// Each begin needs exactly one end. runOperation and startDirect begin the wait before starting
// and end it in the ended handler, which also runs for work that a reset dropped.
void ShareViewModel::beginServerWait() { status_->beginServerWait(); }
void ShareViewModel::endServerWait() { status_->endServerWait(); }

// Hands over the three session fields as one state. While syncing is deferred nothing is
// remembered here, so whoever clears the flag must call a session setter afterwards.
void ShareViewModel::syncPreviewContext() {
    if (deferPreviewSync_) return;
    previewContext_.setState({isConnected_, authenticatedAccountID_, accountGeneration_});
}

// The field and the mirror change before the signal, so a slot, or a worker it starts, already
// reads the new value. The preview sync stands outside the comparison because it may still owe
// changes made while it was deferred.
void ShareViewModel::setConnected(bool connected) {
    if (isConnected_ != connected) {
        isConnected_ = connected;
        mirror_->update([&](Session& session) { session.isConnected = connected; });
        Q_EMIT isConnectedChanged();
    }
    syncPreviewContext();
}

void ShareViewModel::setAuthenticatedAccountID(std::optional<std::string> accountID) {
    if (authenticatedAccountID_ != accountID) {
        authenticatedAccountID_ = std::move(accountID);
        // The argument has been moved from by now, so the mirror copies the member instead.
        mirror_->update([&](Session& session) { session.accountID = authenticatedAccountID_; });
        syncMediaAccess();
        Q_EMIT authenticatedAccountIDChanged();
    }
    syncPreviewContext();
}

// The mirror must follow at once, since isAccountCurrent compares a worker's captured generation
// with the mirrored one.
void ShareViewModel::setAccountGeneration(std::uint64_t generation) {
    if (accountGeneration_ != generation) {
        accountGeneration_ = generation;
        mirror_->update([&](Session& session) { session.accountGeneration = generation; });
        Q_EMIT accountGenerationChanged();
    }
    syncPreviewContext();
}

// Setting an equal value emits nothing. The type comes last and variadic because the preprocessor
// splits std::map<std::string, int> at its comma; __VA_ARGS__ joins the pieces again.
#define KESTRUNE_SETTER(name, member, signal, ...)   \
    void ShareViewModel::name(__VA_ARGS__ value) { \
        if (member == value) return;                 \
        member = std::move(value);                   \
        Q_EMIT signal();                             \
    }
KESTRUNE_SETTER(setSpaces, spaces_, spacesChanged, std::vector<ZorvaneShareSpace>)
KESTRUNE_SETTER(setItems, items_, itemsChanged, std::vector<ZorvaneShareItem>)
KESTRUNE_SETTER(setSelectedSpaceID, selectedSpaceID_, selectedSpaceIDChanged, std::optional<std::string>)
KESTRUNE_SETTER(setFolderStack, folderStack_, folderStackChanged, std::vector<ZorvaneShareFolderCrumb>)
KESTRUNE_SETTER(setFavoriteItemIDs, favoriteItemIDs_, favoriteItemIDsChanged, std::set<std::string>)
KESTRUNE_SETTER(setPasskeys, passkeys_, passkeysChanged, std::vector<ZorvanePasskeySummary>)
KESTRUNE_SETTER(setAuthenticatedUsername, authenticatedUsername_, authenticatedUsernameChanged, std::optional<std::string>)
KESTRUNE_SETTER(setDidAttemptAutomaticSessionRestore, didAttemptAutomaticSessionRestore_,
                didAttemptAutomaticSessionRestoreChanged, bool)
KESTRUNE_SETTER(setSpaceCoverItems, spaceCoverItems_, spaceCoverItemsChanged, std::map<std::string, ZorvaneShareItem>)
KESTRUNE_SETTER(setSpaceItemCounts, spaceItemCounts_, spaceItemCountsChanged, std::map<std::string, int>)
#undef KESTRUNE_SETTER

// ---- Reset ----

void ShareViewModel::signOut() {
    const std::uint64_t generation = accountGeneration_;
    // The reset follows whatever the logout did: it throws nothing, and a client that cannot be
    // made has no session to end. A reset that already came (the session was invalidated
    // meanwhile) is not repeated over a newer sign-in.
    startDirect([](ZorvaneShareClient& client) { client.logout(); },
                [this, generation](std::exception_ptr) {
                    // With generation 4 captured, an invalidation during the logout resets to 5,
                    // and this late completion finds 5 instead of 4 and leaves the state alone.
                    // Without one it is still 4, and the reset happens here.
                    if (accountGeneration_ == generation) resetToSignedOut();
                });
}

// Brings the model to its signed-out state from any other, on the main thread. The order matters:
// running work is cut off first, then the account's data is cleared, and the idle status is
// written last.
void ShareViewModel::resetToSignedOut() {
    // The running operation and overview pass are dropped, never joined here: nothing they post
    // arrives any more.
    operations_.abandon();
    deferPreviewSync_ = true;
    // Direct calls compare this number when they complete. A loadSpaces that captured 7 finds 8
    // here and reports CancellationError instead of filling the cleared list.
    setAccountGeneration(accountGeneration_ + 1);
    // A passkey attempt still at the browser ends now, so a late answer finds no taker.
    if (webPasskeyLoginClient_) webPasskeyLoginClient_->cancelActiveAttempt();
    // Stopped before the covers and counts are cleared, so a running pass cannot fill them again.
    overview_.abandon();
    setSpaces({});
    setSpaceCoverItems({});
    setSpaceItemCounts({});
    setFavoriteItemIDs({});
    favoriteMutationVersions_.clear();
    setPasskeys({});
    setItems({});
    setSelectedSpaceID(std::nullopt);
    setFolderStack({});
    downloadedURL_.reset();
    setAuthenticatedAccountID(std::nullopt);
    setAuthenticatedUsername(std::nullopt);
    if (sceneRestoration_) sceneRestoration_->restoration().deactivateAccount();
    // Must come before setConnected, whose sync then passes on the whole reset at once, even if
    // the connection was already down.
    deferPreviewSync_ = false;
    setConnected(false);
    if (services_.updateAppShortcutParameters) services_.updateAppShortcutParameters();
    // Keeps restoreSavedSession from starting an automatic restore after this sign-out.
    setDidAttemptAutomaticSessionRestore(true);
    // The abandoned operation never reaches finishOperation, so the flag is cleared here; left
    // set, it would make runOperation refuse all later work.
    setBusy(false);
    setProgress(std::nullopt);
    setErrorMessage(std::nullopt);
    setStatusMessage("Not connected");
}

// ---- Operation runner ----

void ShareViewModel::runOperation(const std::string& status, bool keepAlive, Body body) {
    // The flag is tested and set in one go on the main thread, so two callers cannot both pass. A
    // refused caller gets no notice.
    if (isBusy()) return;
    setBusy(true);
    setErrorMessage(std::nullopt);
    setStatusMessage(status);
    // A kept-alive operation shows a fraction from the start, here 0; others show none until
    // something sets it.
    setProgress(keepAlive ? std::optional<double>(0) : std::nullopt);
    OperationRunner::Handlers<void> handlers;
    handlers.succeeded = [this] { finishOperation(nullptr); };
    handlers.failed = [this](std::exception_ptr error) { finishOperation(error); };
    handlers.stopped = [this] { finishOperation(std::make_exception_ptr(CancellationError())); };
    if (keepAlive) {
        // The keep-alive service can ask for the text after the window has closed; the weak
        // pointer then yields an empty answer.
        QPointer<ShareViewModel> self(this);
        const auto token = services_.keepAlive.begin(status, [self]() -> std::pair<std::string, std::optional<double>> {
            if (!self) return {std::string(), std::nullopt};
            return {self->statusMessage(), self->progress()};
        });
        // Recorded so that the destructor can end it if the handler below never runs.
        keepAliveTokens_.insert(token);
        // Also when a reset dropped the operation: the keep-alive is its own to end.
        handlers.ended = [this, token](std::exception_ptr error) {
            // A null error means success, so the second argument is true only then.
            services_.keepAlive.end(token, !error);
            keepAliveTokens_.erase(token);
        };
    }
    // A client that cannot be made fails the operation as its body would.
    ZorvaneShareClient* client = nullptr;
    std::exception_ptr clientError;
    try {
        client = &this->client();
    } catch (...) {
        clientError = std::current_exception();
    }
    beginServerWait();
    // The right side is built first, so the keep-alive handler is moved into the new closure
    // before it is overwritten. Without keep-alive it is empty, hence the check.
    handlers.ended = [this, ended = std::move(handlers.ended)](std::exception_ptr error) {
        endServerWait();
        if (ended) ended(error);
    };
    // The raw client pointer stays valid in the worker because operations_ is declared after
    // client_, so its workers are joined before the client is destroyed.
    operations_.start<void>(
        [this, client, clientError, body = std::move(body)](OperationScope& scope) {
            // The client pointer is null in this case, so the throw must come before it is
            // dereferenced.
            if (clientError) std::rethrow_exception(clientError);
            ShareOperationContext context(*this, *client, scope);
            body(context);
        },
        std::move(handlers));
}

void ShareViewModel::cancelOperation() {
    // This only asks for the stop. The model stays busy until the stopped handler brings a
    // CancellationError to finishOperation.
    if (isBusy()) operations_.cancel();
}

void ShareViewModel::finishOperation(const std::exception_ptr& error) {
    // On success the status text is left as the body posted it, such as "Connected" after a
    // refresh.
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const CancellationError&) {
            setStatusMessage("Cancelled");
        } catch (const ZorvaneShareError& failure) {
            // Only the connection drops here; the account generation stays the same, so code that
            // checks the generation alone does not notice.
            if (failure.kind() == ZorvaneShareError::Kind::notAuthenticated) setConnected(false);
            setErrorMessage(failure.errorDescription());
            setStatusMessage("Failed");
        } catch (...) {
            setErrorMessage(shareErrorText(error));
            setStatusMessage("Failed");
        }
    }
    // Cleared after the outcome is written, so whoever reacts to the idle state finds the final
    // texts.
    setBusy(false);
    setProgress(std::nullopt);
}

// Runs on a worker, so its own state changes go through context.post. Errors are thrown on after
// the restore flag is dealt with, and finishOperation shows them.
void ShareViewModel::sessionRestoreBody(ShareOperationContext& context, bool automatic) {
    try {
        if (context.client().hasSavedSession()) {
            completeSignIn(ZorvaneShareSessionSource::saved(), &context);
        } else {
            context.post([](ShareViewModel& model) {
                model.setConnected(false);
                model.setStatusMessage("Not connected");
            });
        }
    } catch (const CancellationError&) {
        throw;
    } catch (const ZorvaneShareError& error) {
        // A failure such as a timeout says nothing about the saved session, so the flag is cleared
        // and a later call may try again. After notAuthenticated or a cancellation it stays set.
        if (automatic && error.kind() != ZorvaneShareError::Kind::notAuthenticated) {
            context.post([](ShareViewModel& model) { model.setDidAttemptAutomaticSessionRestore(false); });
        }
        throw;
    } catch (...) {
        if (automatic) {
            context.post([](ShareViewModel& model) { model.setDidAttemptAutomaticSessionRestore(false); });
        }
        throw;
    }
}

void ShareViewModel::restoreSavedSession() {
    // The busy check is needed here although runOperation has its own: refused there, the attempt
    // would never run but would still be marked as made.
    if (didAttemptAutomaticSessionRestore_ || isConnected_ || isBusy()) return;
    setDidAttemptAutomaticSessionRestore(true);
    runOperation("Restoring Share session…", false,
                 [this](ShareOperationContext& context) { sessionRestoreBody(context, true); });
    // Without a client (unusable settings) the operation fails before its body can run: like any
    // other failure, the next call tries again, once the settings are mended.
    if (!client_) setDidAttemptAutomaticSessionRestore(false);
}

void ShareViewModel::refresh() {
    if (isConnected_) {
        runOperation("Refreshing albums…", false, [](ShareOperationContext& context) {
            auto spaces = context.client().spaces();
            context.checkCancellation();
            // The lambda is mutable so that the list can be moved on; a const capture would be
            // copied instead.
            context.post([spaces = std::move(spaces)](ShareViewModel& model) mutable {
                model.setSpaces(std::move(spaces));
                model.setStatusMessage("Connected");
                // Started after setSpaces, so the pass for covers and counts begins with the new
                // list in place.
                model.startSpaceOverview();
            });
        });
    } else {
        runOperation("Checking Share session…", false,
                     [this](ShareOperationContext& context) { sessionRestoreBody(context, false); });
    }
}

void ShareViewModel::completeWebSignIn(ShareOperationContext& context) {
    completeSignIn(ZorvaneShareSessionSource::webView(), &context);
}

// Runs work beside the current operation without touching isBusy or the status texts. The
// completion gets null on success, the error on failure, or CancellationError when stopped.
void ShareViewModel::startDirect(std::function<void(ZorvaneShareClient&)> work, Completion completion) {
    ZorvaneShareClient* client = nullptr;
    try {
        client = &this->client();
    } catch (...) {
        // Here the completion runs before startDirect returns, so callers must have their state
        // ready before the call. No server wait has begun yet.
        if (completion) completion(std::current_exception());
        return;
    }
    OperationRunner::Handlers<void> handlers;
    if (completion) {
        handlers.succeeded = [completion] { completion(nullptr); };
        handlers.failed = completion;
        handlers.stopped = [completion] { completion(std::make_exception_ptr(CancellationError())); };
    }
    beginServerWait();
    handlers.ended = [this](std::exception_ptr) { endServerWait(); };
    operations_.startBeside<void>([client, work = std::move(work)](OperationScope&) { work(*client); },
                                  std::move(handlers));
}

void ShareViewModel::reloadItems(const std::string& spaceID, Completion completion) {
    const std::optional<std::string> folder = currentFolderID();
    const std::uint64_t generation = accountGeneration_;
    // Shared by both closures: the worker fills it, and the completion reads it on the main thread
    // once the work is done.
    auto result = std::make_shared<std::vector<ZorvaneShareItem>>();
    startDirect([result, spaceID, folder](ZorvaneShareClient& client) { *result = client.items(spaceID, folder); },
                [this, spaceID, folder, generation, result, completion](std::exception_ptr error) {
                    // The list belongs to the place it was asked for; after a move elsewhere it is dropped.
                    if (!error && !(accountGeneration_ == generation && selectedSpaceID_ == spaceID &&
                                    currentFolderID() == folder)) {
                        error = std::make_exception_ptr(CancellationError());
                    }
                    if (!error) {
                        setItems(std::move(*result));
                        setStatusMessage("Up to date");
                    }
                    if (completion) completion(error);
                });
}

void ShareViewModel::loadSpaces(Completion completion) {
    // The refusal is delivered at once, inside this call, and no client is made for it.
    if (!isConnected_) {
        if (completion) completion(std::make_exception_ptr(ZorvaneShareError::notAuthenticated()));
        return;
    }
    const std::uint64_t generation = accountGeneration_;
    auto result = std::make_shared<std::vector<ZorvaneShareSpace>>();
    startDirect(
        [result](ZorvaneShareClient& client) { *result = client.spaces(); },
        [this, generation, result, completion](std::exception_ptr error) {
            // Both checks are needed: an operation that ends with notAuthenticated clears the
            // connection but leaves the generation as it was.
            if (!error && !(isConnected_ && accountGeneration_ == generation)) {
                error = std::make_exception_ptr(CancellationError());
            }
            // Stored before the completion runs, so the caller already finds the new list.
            if (!error) setSpaces(std::move(*result));
            if (completion) completion(error);
        });
}

void ShareViewModel::refreshSpaceOverview() {
    if (isConnected_) startSpaceOverview();
}

QUrl ShareViewModel::downloadedURLValue() const {
    // fromLocalFile builds a file URL from the plain path, so characters such as # stay part of
    // the file name.
    return downloadedURL_ ? QUrl::fromLocalFile(QString::fromStdString(*downloadedURL_)) : QUrl();
}

}  // namespace kestrune

#include "moc_ShareViewModel.cpp"
