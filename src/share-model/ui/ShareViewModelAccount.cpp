// The account side of the sharing model: the sign-in completion, favourites and the overview of
// the spaces' covers and counts.
#include "share-model/ui/ShareViewModel.hpp"

#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "share-client/ZorvaneFavoritesMigrationKey.hpp"
#include "share-client/ZorvaneShareClient.hpp"
#include "share-model/ShareModelRules.hpp"
#include "share-model/ui/MainHandoff.hpp"
#include "share-wire/ZorvaneShareError.hpp"
#include "sign-in/ZorvaneShareLastAccount.hpp"

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

namespace kestrune {

namespace {

// String array of favourite item IDs kept locally. loadFavoritesWork reads it and removes it once
// a migration run ends without a failure, so until then it is the sole local source for a later
// attempt.
constexpr const char* legacyFavoritesKey = "Zorvane.Library.FavoriteItemIDs.v1";
// Holds the target that planFavoritesMigration asks to have stored. It is handed back to the
// planner on the next load and removed together with the local list.
constexpr const char* migrationTargetKey = "Zorvane.Library.FavoritesMigrationTargetAccount.v2";
constexpr const char* migratedV1Key = "Zorvane.Library.FavoritesMigratedToServer.v1";

}  // namespace

// Blocks on the main thread's answer halfway through, so it must run on another thread or the wait
// could not end. The account is published first, the passkeys, favourites and overview follow. A
// null context means the sign-in runs outside an operation, with the model's own client and
// without the operation checks. A stale session ends in CancellationError.
void ShareViewModel::completeSignIn(const ZorvaneShareSessionSource& source, ShareOperationContext* context) {
    ZorvaneShareClient& client = context ? context->client() : *client_;
    std::vector<ZorvaneShareSpace> spaces = client.connect(source);
    // The session this completion adopted: once it ends (a 401, a sign-out), nothing more is
    // published for it, whatever reached the model first.
    const std::uint64_t session = client.authenticatedTransport().generation();
    auto sessionCurrent = [&client, session] { return client.authenticatedTransport().generation() == session; };
    // Called again after each slow step, because the session can end while a request is under way.
    // Nothing from such a request may go further.
    auto requireCurrent = [&] {
        if (isCurrentTaskCancelled() || !sessionCurrent() || (context && !context->isCurrent())) throw CancellationError();
    };
    // Runs on the main thread, possibly after the body returned: it holds values only.
    const std::optional<std::uint64_t> token = context ? std::optional(context->token()) : std::nullopt;
    ZorvaneShareAuthenticatedTransport& transport = client.authenticatedTransport();
    // The same conditions as requireCurrent, minus the task's cancellation, asked again on the
    // main thread. The worker's check alone is not enough, since a sign-out can come between the
    // post and its turn.
    auto guardsHold = [this, token, &transport, session] {
        return (!token || isOperationCurrent(*token)) && transport.generation() == session;
    };

    const std::string accountID = client.currentAccountID();
    requireCurrent();
    // This is the record of the previous sign-in. It has to be read before the save further down
    // replaces it, as it supplies the fallback name and the passkey flag.
    const std::optional<ZorvaneShareLastAccount> lastAccount = ZorvaneShareLastAccount::load(services_.keychain);
    std::optional<std::string> serverUsername;
    try {
        serverUsername = client.currentUsername();
    } catch (...) {
        // No name is fine; a session that ended meanwhile is caught just below.
    }
    requireCurrent();

    // Carries the new account generation back to this thread, or nullopt when the guards failed.
    // Both paths of the post must set it, or the wait below would hang.
    auto published = std::make_shared<MainHandoff<std::optional<std::uint64_t>>>();
    post([this, guardsHold, published, accountID, serverUsername, lastAccount, spaces = std::move(spaces)]() mutable {
        if (!guardsHold()) {
            published->set(std::nullopt);
            return;
        }
        const std::optional<std::string> previousAccountID = authenticatedAccountID_;
        // Stays set while the account, generation, spaces and passkeys change one after another,
        // and is cleared before setConnected, so the half-changed state in between is covered by
        // the flag.
        deferPreviewSync_ = true;
        setAuthenticatedAccountID(accountID);
        std::optional<std::string> username = serverUsername;
        // The stored name is used just for the same account. If the record names account A and B
        // signs in without a server name, the username stays empty instead of showing A's.
        if (!username && lastAccount && lastAccount->accountID == accountID) username = lastAccount->username;
        setAuthenticatedUsername(username);
        if (sceneRestoration_) sceneRestoration_->restoration().activate(accountID);
        // Work started under the earlier number now fails its comparison with accountGeneration_
        // and drops its result. This happens even when the same account signs in again.
        setAccountGeneration(accountGeneration_ + 1);
        setSpaces(std::move(spaces));
        // A repeated sign-in of the same account keeps its list, so a failed passkey request below
        // does not empty it. Another account must not see it.
        if (!previousAccountID || *previousAccountID != accountID) setPasskeys({});
        deferPreviewSync_ = false;
        setConnected(true);
        published->set(accountGeneration_);
    });
    const std::optional<std::uint64_t> generation = published->wait();
    if (!generation) throw CancellationError();

    // Used when the passkey request fails. The flag counts only if the record belongs to this
    // account, otherwise it starts as false.
    const bool knownHasPasskey = lastAccount && lastAccount->accountID == accountID && lastAccount->hasPasskey;
    std::optional<std::vector<ZorvanePasskeySummary>> list;
    try {
        list = client.passkeys();
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        // The list is a nicety; the record keeps what it knew.
    }
    requireCurrent();
    post([this, guardsHold, generation, accountID, knownHasPasskey, list = std::move(list)]() mutable {
        // guardsHold covers the session and the operation; the generation covers a second
        // completion that has published since. Either one would make this write stale.
        if (!guardsHold() || accountGeneration_ != *generation) return;
        bool hasPasskey = knownHasPasskey;
        // An absent list means the request failed, so the known flag stands. A list that is
        // present but empty is an answer and sets the flag to false.
        if (list) {
            hasPasskey = !list->empty();
            setPasskeys(std::move(*list));
        }
        // Saved on the main thread behind the guards, so a sign-out that came first does not get
        // its record written back. Without a username the account ID takes its place.
        ZorvaneShareLastAccount::save(services_.keychain, accountID, authenticatedUsername_.value_or(accountID),
                                      hasPasskey);
        if (services_.updateAppShortcutParameters) services_.updateAppShortcutParameters();
        setSelectedSpaceID(std::nullopt);
        setFolderStack({});
        setItems({});
        setStatusMessage("Connected");
    });

    // Favourites do not decide whether the sign-in succeeds. Any failure here, a cancellation
    // included, leaves an empty set, and just for the account generation that asked, so a newer
    // account's favourites are not wiped.
    try {
        loadFavoritesWork(client, *generation, nullptr);
    } catch (...) {
        post([this, generation] {
            if (accountGeneration_ == *generation) setFavoriteItemIDs({});
        });
    }
    post([this, generation] {
        if (isConnected_ && accountGeneration_ == *generation) startSpaceOverview();
    });
}

// ---- Favorites ----

void ShareViewModel::loadFavoritesWork(ZorvaneShareClient& client, std::uint64_t generation,
                                          std::shared_ptr<std::atomic<bool>> applied) {
    // This checks the account generation the caller captured, not the transport's session. It is
    // repeated around each request so that one account's IDs are not merged into another's.
    auto requireCurrent = [&] {
        if (!isAccountCurrent(generation)) throw CancellationError();
    };
    requireCurrent();
    const std::string accountID = client.currentAccountID();
    requireCurrent();
    const auto server = client.favoriteItemIDs();
    requireCurrent();
    // Starts as the server's list and grows by each ID the server accepts below. It is what gets
    // published, so local IDs that were refused do not show as favourites.
    std::set<std::string> confirmed(server.begin(), server.end());

    UserDefaults& defaults = services_.defaults;
    const std::string migratedKey = favoritesMigrationKey(accountID);
    const auto stored = defaults.stringArray(legacyFavoritesKey);
    const std::set<std::string> local = stored ? std::set<std::string>(stored->begin(), stored->end()) : std::set<std::string>();
    const FavoritesMigrationPlan plan = planFavoritesMigration(accountID, defaults.boolean(migratedKey).value_or(false),
                                                               defaults.string(migrationTargetKey), local);
    // Written before the first upload, so a run that is interrupted or partly fails leaves the
    // target behind for the next load to pass to the planner.
    if (plan.targetToStore) defaults.setString(migrationTargetKey, *plan.targetToStore);
    if (plan.migrate) {
        bool failed = false;
        for (const std::string& id : local) {
            if (confirmed.contains(id)) continue;  // the server lists it already
            requireCurrent();
            // An id that cannot be one path segment names no item the server could know.
            if (!isSendableItemID(id)) continue;
            try {
                client.setFavorite(id, true);
                // The account may have changed while the request ran. The ID then counts as a
                // failure, which keeps the migration flags unset and the local list in place.
                if (isAccountCurrent(generation)) {
                    confirmed.insert(id);
                } else {
                    failed = true;
                }
            } catch (const ZorvaneShareError& error) {
                // Without a session the remaining IDs would fail as well, so the whole load ends
                // here and the local list stays.
                if (error.kind() == ZorvaneShareError::Kind::notAuthenticated) throw;
                // A 403 or 404 means the server will not take this item, so trying again would not
                // help and it must not hold up the migration. With local {a, b, c} and server {a},
                // if b succeeds and c gets 404, the result is {a, b} and the migration is
                // finished. A 500 for c would set failed and keep the local list.
                const bool unknownItem = error.kind() == ZorvaneShareError::Kind::badResponse &&
                                         (error.status() == 403 || error.status() == 404);
                if (!unknownItem) failed = true;
            } catch (...) {
                failed = true;
            }
        }
        // The flags are written before the local list is removed, so a stop in between leaves a
        // surplus list and not a lost one.
        if (!failed) {
            defaults.setBoolean(migratedKey, true);
            defaults.setBoolean(migratedV1Key, true);
            defaults.remove(legacyFavoritesKey);
            defaults.remove(migrationTargetKey);
        }
    }
    requireCurrent();
    // applied is set just when the set really reached the model. A disconnect or account change
    // before this post runs leaves it false, which loadFavorites reads as a cancellation.
    post([this, generation, applied, confirmed = std::move(confirmed)]() mutable {
        if (!(isConnected_ && accountGeneration_ == generation)) return;
        setFavoriteItemIDs(std::move(confirmed));
        if (applied) *applied = true;
    });
}

void ShareViewModel::loadFavorites(Completion completion) {
    if (!isConnected_) {
        if (completion) completion(std::make_exception_ptr(ZorvaneShareError::notAuthenticated()));
        return;
    }
    const std::uint64_t generation = accountGeneration_;
    // Shared between the worker's post and the completion, since this method returns before either
    // of them runs.
    auto applied = std::make_shared<std::atomic<bool>>(false);
    startDirect([this, generation, applied](ZorvaneShareClient& client) { loadFavoritesWork(client, generation, applied); },
                [applied, completion](std::exception_ptr error) {
                    // Work that ended without an error may still have had its post dropped. The
                    // caller then gets CancellationError rather than a success with nothing
                    // loaded. This relies on the work's post having run before this handler.
                    if (!error && !*applied) error = std::make_exception_ptr(CancellationError());
                    if (completion) completion(error);
                });
}

// Shows the change at once and sends the request afterwards; a failure takes it back. The set seen
// meanwhile is therefore ahead of the server.
void ShareViewModel::setFavorite(bool favorite, const std::string& itemID) {
    if (!isConnected_) return;
    const bool wasFavorite = favoriteItemIDs_.contains(itemID);
    // Counts changes per item. If a tap on gets version 1 and a tap off version 2, a late failure
    // of the first finds 2 and leaves the newer choice alone.
    const int version = ++favoriteMutationVersions_[itemID];
    std::set<std::string> changed = favoriteItemIDs_;
    if (favorite) {
        changed.insert(itemID);
    } else {
        changed.erase(itemID);
    }
    setFavoriteItemIDs(std::move(changed));
    const std::uint64_t generation = accountGeneration_;
    startDirect([itemID, favorite](ZorvaneShareClient& client) { client.setFavorite(itemID, favorite); },
                [this, itemID, version, wasFavorite, generation](std::exception_ptr error) {
                    if (!error) return;
                    // Only the newest change of this item, in this account, may undo.
                    const auto found = favoriteMutationVersions_.find(itemID);
                    if (found == favoriteMutationVersions_.end() || found->second != version ||
                        accountGeneration_ != generation) {
                        return;
                    }
                    // Built from the present set, not from a copy taken before the change, so
                    // changes to other items made in the meantime survive the undo.
                    std::set<std::string> undone = favoriteItemIDs_;
                    if (wasFavorite) {
                        undone.insert(itemID);
                    } else {
                        undone.erase(itemID);
                    }
                    setFavoriteItemIDs(std::move(undone));
                    setErrorMessage(shareErrorText(error));
                });
}

// ---- Space overview ----

void ShareViewModel::startSpaceOverview() {
    // The running pass ends here even when no new one can start.
    overview_.abandon();
    // The pass walks this copy on another thread while spaces_ may change on the main thread.
    const std::vector<ZorvaneShareSpace> snapshot = spaces_;
    std::set<std::string> ids;
    for (const auto& space : snapshot) ids.insert(space.id);
    auto covers = spaceCoverItems_;
    // Entries of spaces that are gone are dropped here, before the client is asked for, so they
    // disappear even when no pass can start. The pass itself touches just the spaces in its
    // snapshot.
    std::erase_if(covers, [&](const auto& entry) { return !ids.contains(entry.first); });
    setSpaceCoverItems(std::move(covers));
    auto counts = spaceItemCounts_;
    std::erase_if(counts, [&](const auto& entry) { return !ids.contains(entry.first); });
    setSpaceItemCounts(std::move(counts));

    ZorvaneShareClient* client = nullptr;
    try {
        client = &this->client();
    } catch (...) {
        return;  // no client, nothing to ask
    }
    // A newer pass or a reset drops this pass's posts; a sign-in meanwhile too.
    const std::uint64_t generation = accountGeneration_;
    // What the pass found and the main thread has not taken yet: one post carries whatever piled
    // up meanwhile, and each write changes only the spaces it names.
    struct Found {
        std::mutex mutex;
        std::map<std::string, int> counts;
        std::map<std::string, std::optional<ZorvaneShareItem>> covers;
        // True while a post is queued that has not yet emptied the maps. It keeps a fast worker
        // from flooding the main thread with one post per result.
        bool posted = false;
    };
    auto found = std::make_shared<Found>();
    // Swaps the maps out under the lock and clears posted in the same step. A result noted after
    // that queues a new post, so none is left lying. The model is changed after the lock is
    // released, so the worker does not wait for it.
    const auto take = [this, generation, found] {
        std::map<std::string, int> counts;
        std::map<std::string, std::optional<ZorvaneShareItem>> covers;
        {
            std::lock_guard lock(found->mutex);
            counts.swap(found->counts);
            covers.swap(found->covers);
            found->posted = false;
        }
        if (accountGeneration_ != generation) return;
        bool countsChanged = false;
        for (const auto& [id, count] : counts) {
            // A new entry counts as a change even when the count is 0. With 3 stored, finding 3
            // again changes nothing, while 5 overwrites it and raises the flag.
            const auto [slot, added] = spaceItemCounts_.try_emplace(id, count);
            if (!added && slot->second == count) continue;
            slot->second = count;
            countsChanged = true;
        }
        bool coversChanged = false;
        for (auto& [id, cover] : covers) {
            if (!cover) {
                // The erase must stay on the left of the ||. Otherwise, once coversChanged is
                // true, short-circuiting would skip the removal of further covers.
                coversChanged = spaceCoverItems_.erase(id) > 0 || coversChanged;
                continue;
            }
            const auto slot = spaceCoverItems_.find(id);
            if (slot != spaceCoverItems_.end() && slot->second == *cover) continue;
            spaceCoverItems_[id] = std::move(*cover);
            coversChanged = true;
        }
        // The maps were edited in place, not through their setters, so the signals are sent here,
        // at most one of each per batch.
        if (countsChanged) Q_EMIT spaceItemCountsChanged();
        if (coversChanged) Q_EMIT spaceCoverItemsChanged();
    };
    overview_.start<void>(
        [client, snapshot, found, take](OperationScope& scope) {
            // Notes a result and queues take if none is waiting. If three results arrive before
            // the main thread gets its turn, the first posts and the other two ride along.
            const auto hand = [&](const std::function<void(Found&)>& note) {
                bool post = false;
                {
                    std::lock_guard lock(found->mutex);
                    note(*found);
                    post = !found->posted;
                    found->posted = true;
                }
                if (post) scope.main().post(take);
            };
            for (const ZorvaneShareSpace& space : snapshot) {
                if (isCurrentTaskCancelled()) return;
                std::vector<ZorvaneShareItem> items;
                // A space whose listing fails is skipped and keeps the count and cover it had, and
                // the pass goes on with the next one.
                try {
                    items = client->items(space.id, std::nullopt);
                } catch (const CancellationError&) {
                    return;
                } catch (...) {
                    continue;
                }
                if (isCurrentTaskCancelled()) return;
                // Handed over before the cover request, so the count does not wait for a second
                // round trip.
                hand([&](Found& into) { into.counts[space.id] = nonFolderItemCount(items); });
                // The listing's candidate is set first and replaced when the server names a cover.
                // If neither exists, the empty value tells take to remove the old cover.
                std::optional<ZorvaneShareItem> chosen = fallbackCoverItem(items);
                try {
                    if (auto cover = client->spaceCover(space.id)) chosen = std::move(cover);
                } catch (...) {
                    // The newest candidate stands in.
                }
                if (isCurrentTaskCancelled()) return;
                hand([&](Found& into) { into.covers[space.id] = std::move(chosen); });
            }
        },
        OperationRunner::Handlers<void>{});
}

}  // namespace kestrune
