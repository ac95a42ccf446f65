// The library operations of the sharing model: the direct reads and edits, the choice of a
// space, and the cover, copy and delete that run through the operation runner.
#include "share-model/ui/ShareViewModel.hpp"

#include "platform/concurrency/CancellationError.hpp"
#include "platform/concurrency/TaskContext.hpp"
#include "share-client/ZorvaneShareClient.hpp"
#include "share-model/ShareModelRules.hpp"
#include "share-model/ui/MainHandoff.hpp"
#include "share-wire/ZorvaneShareError.hpp"

namespace kestrune {

// Runs a read through startDirect and gives the handler either a value or an error, not both.
// Without a connection the handler is called before this method returns, so callers must be ready
// for an answer during the call.
template <class T>
void ShareViewModel::startRead(std::function<T(ZorvaneShareClient&)> call, ShareResultHandler<T> handler) {
    if (!isConnected_) {
        if (handler) handler({std::nullopt, std::make_exception_ptr(ZorvaneShareError::notAuthenticated())});
        return;
    }
    // The work fills this box and the completion empties it. It is shared because the two run
    // separately, after this method has returned.
    auto result = std::make_shared<std::optional<T>>();
    startDirect([call = std::move(call), result](ZorvaneShareClient& client) { *result = call(client); },
                [result, handler = std::move(handler)](std::exception_ptr error) {
                    // On an error the box may still be empty, so it is left alone and the result
                    // carries nullopt. Otherwise the value is moved out, as the handler is its one
                    // reader.
                    if (handler) handler({error ? std::nullopt : std::move(*result), error});
                });
}

// The counterpart of startRead for calls without a value: the completion gets a null exception
// pointer on success. The connection is checked here, so the edits below need no check of their
// own.
void ShareViewModel::startEdit(std::function<void(ZorvaneShareClient&)> call, Completion completion) {
    if (!isConnected_) {
        if (completion) completion(std::make_exception_ptr(ZorvaneShareError::notAuthenticated()));
        return;
    }
    startDirect(std::move(call), std::move(completion));
}

void ShareViewModel::loadLibraryBootstrap(ShareResultHandler<ZorvaneLibraryBootstrap> handler) {
    startRead<ZorvaneLibraryBootstrap>([](ZorvaneShareClient& client) { return client.libraryBootstrap(); },
                                       std::move(handler));
}

void ShareViewModel::loadLibraryPhotos(ZorvaneLibrarySort sort, ZorvaneLibraryMediaFilter filter,
                                          std::set<std::string> albumIDs,
                                          ShareResultHandler<ZorvaneLibraryPhotosPage> handler) {
    // The filter values are captured by value because the request runs after this method has
    // returned.
    startRead<ZorvaneLibraryPhotosPage>(
        [sort, filter, albumIDs = std::move(albumIDs)](ZorvaneShareClient& client) {
            return client.libraryPhotos(sort, filter, albumIDs);
        },
        std::move(handler));
}

void ShareViewModel::loadRecentUploads(ShareResultHandler<std::vector<ZorvaneShareItem>> handler) {
    startRead<std::vector<ZorvaneShareItem>>(
        [](ZorvaneShareClient& client) { return client.recentUploads(120); },
        std::move(handler));
}

void ShareViewModel::loadDownloadLinks(ShareResultHandler<std::vector<ZorvaneShareDownloadLink>> handler) {
    startRead<std::vector<ZorvaneShareDownloadLink>>(
        [](ZorvaneShareClient& client) { return client.downloadLinks(); },
        std::move(handler));
}

void ShareViewModel::loadPersonalAlbumItems(std::string albumID,
                                               ShareResultHandler<std::vector<ZorvaneShareItem>> handler) {
    startRead<std::vector<ZorvaneShareItem>>(
        [albumID = std::move(albumID)](ZorvaneShareClient& client) { return client.personalAlbumItems(albumID); },
        std::move(handler));
}

void ShareViewModel::loadLibraryMap(double north, double south, double east, double west, double zoom,
                                       ShareResultHandler<std::vector<ZorvaneLibraryMapCluster>> handler) {
    // Copies the five numbers. A capture by reference would dangle, as the request outlives this
    // call.
    startRead<std::vector<ZorvaneLibraryMapCluster>>(
        [=](ZorvaneShareClient& client) { return client.libraryMap(north, south, east, west, zoom); },
        std::move(handler));
}

void ShareViewModel::loadPeople(ShareResultHandler<ZorvaneLibraryPeopleResponse> handler) {
    startRead<ZorvaneLibraryPeopleResponse>(
        [](ZorvaneShareClient& client) { return client.people(); },
        std::move(handler));
}

void ShareViewModel::updatePerson(std::string id, std::optional<std::string> name, std::optional<bool> pinned,
                                     Completion completion) {
    // Both optionals go to the client as they are, so an absent name or pin state stays distinct
    // from an empty name or false.
    startEdit([id = std::move(id), name = std::move(name), pinned](
                  ZorvaneShareClient& client) { client.updatePerson(id, name, pinned); },
              std::move(completion));
}

void ShareViewModel::reindexPeople(Completion completion) {
    startEdit([](ZorvaneShareClient& client) { client.reindexPeople(); }, std::move(completion));
}

// Goes through startRead although it changes the server, because the caller needs the created
// album back.
void ShareViewModel::createPersonalAlbum(std::string name, ShareResultHandler<ZorvanePersonalAlbum> handler) {
    startRead<ZorvanePersonalAlbum>(
        [name = std::move(name)](ZorvaneShareClient& client) { return client.createPersonalAlbum(name); },
        [this, handler = std::move(handler)](ShareResult<ZorvanePersonalAlbum> result) {
            // The open-album shortcut can offer the new album.
            if (!result.error && services_.updateAppShortcutParameters) services_.updateAppShortcutParameters();
            if (handler) handler(std::move(result));
        });
}

void ShareViewModel::addItem(std::string itemID, std::string personalAlbumID, Completion completion) {
    startEdit([itemID = std::move(itemID), albumID = std::move(personalAlbumID)](
                  ZorvaneShareClient& client) { client.addItem(itemID, albumID); },
              std::move(completion));
}

void ShareViewModel::updateLibraryPreferences(std::optional<ZorvaneLibrarySort> sort,
                                                 std::optional<ZorvaneLibraryMediaFilter> filter, Completion completion) {
    // Shares one client call with updatePeoplePreferences. Each fills its own two arguments and
    // passes nullopt for the other pair, so keep the argument order in step when the call changes.
    startEdit([sort, filter](ZorvaneShareClient& client) {
        client.updateLibraryPreferences(sort, filter, std::nullopt, std::nullopt);
    }, std::move(completion));
}

void ShareViewModel::updatePeoplePreferences(bool enabled, std::optional<std::string> mode, Completion completion) {
    startEdit([enabled, mode = std::move(mode)](ZorvaneShareClient& client) {
        client.updateLibraryPreferences(std::nullopt, std::nullopt, enabled, mode);
    }, std::move(completion));
}

void ShareViewModel::createDownloadLink(std::vector<std::string> itemIDs, std::string label, std::int64_t expiresIn,
                                           ShareResultHandler<ZorvaneShareCreatedDownloadLink> handler) {
    startRead<ZorvaneShareCreatedDownloadLink>(
        [itemIDs = std::move(itemIDs), label = std::move(label), expiresIn](ZorvaneShareClient& client) {
            return client.createDownloadLink(itemIDs, label, expiresIn);
        },
        std::move(handler));
}

void ShareViewModel::deleteItem(const ZorvaneShareItem& item, Completion completion) {
    // The folder refusal applies just while connected. Without a connection a folder falls through
    // to startEdit and gets notAuthenticated like any other item.
    if (isConnected_ && item.isFolder()) {
        if (completion) completion(std::make_exception_ptr(ZorvaneShareError::unsupportedFile()));
        return;
    }
    startEdit([id = item.id](ZorvaneShareClient& client) { client.deleteItem(id); }, std::move(completion));
}

void ShareViewModel::selectSpace(const std::string& id) {
    if (!findSpace(spaces_, id)) return;
    // Selecting the open space again does nothing while it shows items. With an empty list the
    // load runs again, which lets a repeated choice retry after a failure.
    if (selectedSpaceID_ == id && !items_.empty()) return;
    // Cleared before the request, so the old space's items do not stand under the new selection
    // while it loads.
    setSelectedSpaceID(id);
    setFolderStack({});
    setItems({});
    const std::uint64_t generation = accountGeneration_;
    runOperation("Loading album…", false, [id, generation](ShareOperationContext& context) {
        auto items = context.client().items(id, std::nullopt);
        context.checkCancellation();
        // The list belongs to the space's top level; after a move elsewhere it is dropped.
        auto kept = std::make_shared<MainHandoff<bool>>();
        context.post([kept, id, generation, items = std::move(items)](ShareViewModel& model) mutable {
            // The generation is compared as well as the ID, since a new sign-in makes the answer
            // stale even if the same space is selected again.
            const bool still = model.accountGeneration_ == generation && model.selectedSpaceID_ == id &&
                               model.folderStack_.empty();
            if (still) {
                model.setItems(std::move(items));
                model.setStatusMessage("Connected");
            }
            kept->set(still);
        });
        // Waits for the main thread's verdict, so a dropped list ends the operation as cancelled
        // and not as a finished load.
        if (!kept->wait()) throw CancellationError();
    });
}

void ShareViewModel::setAlbumCover(const ZorvaneShareItem& item) {
    if (!isConnected_ || !selectedSpaceID_) return;
    const auto space = selectedSpace();
    if (!space || !canSetCover(*space, item)) return;
    // A busy runner would drop the operation; the overview then keeps running.
    if (isBusy()) return;
    // A running pass may already hold the old cover and would write it over the new one. It has to
    // end before the change is sent.
    overview_.abandon();
    const std::uint64_t generation = accountGeneration_;
    runOperation("Setting Album cover…", false,
                 [spaceID = space->id, itemID = item.id, generation](ShareOperationContext& context) {
                     ZorvaneShareItem cover = context.client().setSpaceCover(spaceID, itemID);
                     context.checkCancellation();
                     context.post([spaceID, generation, cover = std::move(cover)](ShareViewModel& model) mutable {
                         // The server has the new cover by now in any case. Only the display is
                         // skipped when another sign-in has happened, so the cover does not land
                         // in that account's map.
                         if (model.accountGeneration_ != generation) return;
                         // Changes a copy and passes it through the setter, which replaces the map
                         // as a whole and leaves the other spaces' covers as they were.
                         auto covers = model.spaceCoverItems_;
                         covers[spaceID] = std::move(cover);
                         model.setSpaceCoverItems(std::move(covers));
                         model.setStatusMessage("Album cover updated.");
                         // Starts a new pass in place of the one abandoned above, now that the
                         // server can answer with the new cover.
                         model.startSpaceOverview();
                     });
                 });
}

void ShareViewModel::copyItem(const ZorvaneShareItem& item, const ZorvaneShareSpace& destination) {
    // A copy that the rules refuse ends here silently, with no status or error message.
    if (!isConnected_ || !canCopyInto(spaces_, item, destination.id)) return;
    runOperation("Adding to " + destination.name + "…", false,
                 [itemID = item.id, destinationID = destination.id, name = destination.name](ShareOperationContext& context) {
                     // The client's answer picks the message: true means the destination had the
                     // item already, false that it was added now.
                     const bool reused = context.client().copyItem(itemID, destinationID);
                     context.checkCancellation();
                     context.post([reused, name](ShareViewModel& model) {
                         model.setStatusMessage(reused ? "Already in " + name + "."
                                                       : "Added to " + name + " without rewriting the original.");
                     });
                 });
}

// Deletes one file after another and goes on past single failures. Folders in the selection are
// left out without a message, so the count and the progress refer to files alone.
void ShareViewModel::deleteItems(const std::vector<ZorvaneShareItem>& items, std::function<void()> completion) {
    std::vector<ZorvaneShareItem> files;
    for (const auto& item : items) {
        if (!item.isFolder()) files.push_back(item);
    }
    // Asked with the filtered number, so a selection of folders alone arrives as 0 files.
    if (const auto refusal = deleteRefusal(files.size(), selectedSpaceID_, selectedSpace(), isBusy())) {
        setErrorMessage(*refusal);
        setStatusMessage("Delete not started");
        return;
    }
    const std::size_t count = files.size();
    // Read without a check of its own, so deleteRefusal has to keep refusing when no space is
    // selected.
    const std::string spaceID = *selectedSpaceID_;
    // Space, folder and generation are fixed at the start, because the user can move elsewhere
    // while the deletes run.
    const std::optional<std::string> folder = currentFolderID();
    const std::uint64_t generation = accountGeneration_;
    runOperation(deleteStartStatus(count), count > 1,
                 [files = std::move(files), count, spaceID, folder, generation,
                  completion = std::move(completion)](ShareOperationContext& context) {
                     std::size_t deleted = 0;
                     std::vector<std::string> failures;
                     for (std::size_t i = 0; i < count; ++i) {
                         // Cancelling takes effect between two files. Those already deleted stay
                         // deleted, and the reload and summary below are not reached.
                         context.checkCancellation();
                         try {
                             context.client().deleteItem(files[i].id);
                             ++deleted;
                         } catch (const ZorvaneShareError& error) {
                             // A lost session would fail the remaining files too, so it ends the
                             // operation instead of being listed as one file's failure.
                             if (error.kind() == ZorvaneShareError::Kind::notAuthenticated) throw;
                             failures.push_back(files[i].displayName() + ": " + error.errorDescription());
                         } catch (...) {
                             failures.push_back(files[i].displayName() + ": " + shareErrorText(std::current_exception()));
                         }
                         if (count > 1) {
                             // Progress counts the files tried, not those deleted: after the
                             // second of 4 it stands at 2 / 4 = 0.5 even if one failed. A single
                             // file posts no steps.
                             context.post([fraction = double(i + 1) / double(count), text = deleteStepStatus(i + 1, count)](
                                              ShareViewModel& model) {
                                 model.setProgress(fraction);
                                 model.setStatusMessage(text);
                             });
                         }
                     }
                     // The folder the delete started in is reloaded; it is shown only if still open.
                     auto reloaded = context.client().items(spaceID, folder);
                     context.checkCancellation();
                     context.post([=, reloaded = std::move(reloaded)](ShareViewModel& model) mutable {
                         // Just the item list depends on the place still being open. The progress
                         // and summary below are shown either way, as the delete itself has
                         // finished.
                         if (model.accountGeneration_ == generation && model.selectedSpaceID_ == spaceID &&
                             model.currentFolderID() == folder) {
                             model.setItems(std::move(reloaded));
                         }
                         model.setProgress(count > 1 ? std::optional<double>(1) : std::nullopt);
                         model.setStatusMessage(deleteSummaryStatus(deleted, count, !failures.empty()));
                         // The completion runs only when no file failed. With 3 files and one
                         // failure, the summary gets 2 of 3, the error text names the file, and
                         // the completion is left out.
                         if (!failures.empty()) {
                             model.setErrorMessage(failureSummary(failures));
                         } else if (completion) {
                             completion();
                         }
                     });
                 });
}

void ShareViewModel::refreshSpaceItems(const std::string& spaceID) {
    runOperation("Refreshing…", false, [spaceID](ShareOperationContext& context) {
        // Carries the end of a reload that is started on the main thread back to the operation.
        // The operation stays open until then, and a null pointer means the reload succeeded.
        auto ended = std::make_shared<MainHandoff<std::exception_ptr>>();
        context.post([spaceID, ended](ShareViewModel& model) {
            model.reloadItems(spaceID, [ended](std::exception_ptr error) { ended->set(error); });
        });
        // The runner reports a failed reload as the operation's failure.
        if (const auto error = ended->wait()) std::rethrow_exception(error);
    });
}

}  // namespace kestrune
