#pragma once

#include "share-client/ZorvaneLibraryBootstrap.hpp"
#include "share-client/ZorvaneLibraryPeopleResponse.hpp"
#include "share-client/ZorvaneShareDownloadLink.hpp"
#include "share-client/ZorvaneShareItem.hpp"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

struct CollectionsRootState;

// One load of the Collections tab: the five answers it waits for (spaces, bootstrap, links,
// recent uploads, people), gathered as they come. It is all or nothing: the first failure ends it
// and nothing of it is stored, whatever arrives afterwards.
class CollectionsLoad {
public:
    enum class Outcome { pending, failed, complete };

    CollectionsLoad(std::uint64_t number, std::uint64_t generation) : number_(number), generation_(generation) {}

    std::uint64_t number() const { return number_; }
    // The account generation the load started under.
    std::uint64_t generation() const { return generation_; }

    void spacesArrived(const std::exception_ptr& error);
    void bootstrapArrived(std::optional<ZorvaneLibraryBootstrap> value, const std::exception_ptr& error);
    void linksArrived(std::optional<std::vector<ZorvaneShareDownloadLink>> value, const std::exception_ptr& error);
    void recentArrived(std::optional<std::vector<ZorvaneShareItem>> value, const std::exception_ptr& error);
    void peopleArrived(std::optional<ZorvaneLibraryPeopleResponse> value, const std::exception_ptr& error);

    Outcome outcome() const;
    const std::exception_ptr& error() const { return error_; }
    // The four fields, in one step; only for a complete load.
    void storeInto(CollectionsRootState& state);

    // The line a failed load shows above the list: the error's text while nothing was ever
    // loaded; none once a load succeeded (later failures keep what is shown), and none for a
    // cancellation.
    static std::optional<std::string> failureLine(const std::exception_ptr& error, bool hasBootstrap);

private:
    void fail(const std::exception_ptr& error);

    std::uint64_t number_;
    std::uint64_t generation_;
    bool spaces_ = false;
    std::optional<ZorvaneLibraryBootstrap> bootstrap_;
    std::optional<std::vector<ZorvaneShareDownloadLink>> links_;
    std::optional<std::vector<ZorvaneShareItem>> recent_;
    std::optional<ZorvaneLibraryPeopleResponse> people_;
    std::exception_ptr error_;
};

}  // namespace kestrune
