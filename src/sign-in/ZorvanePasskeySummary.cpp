/*
 * Decodes one passkey as the server describes it, for the account's list and for a finished
 * registration alike. The two times, the algorithm and the aaguid may be missing; the other fields
 * are required, so leaving out a backup flag fails the decode instead of reading as false.
 */
#include "sign-in/ZorvanePasskeySummary.hpp"

#include "share-wire/WireObject.hpp"

namespace kestrune {

ZorvanePasskeySummary ZorvanePasskeySummary::fromJson(const nlohmann::json& value, const std::string& path) {
    const WireObject object(value, path);
    ZorvanePasskeySummary summary;
    summary.id = object.requiredString("id");
    summary.label = object.requiredString("label");
    summary.createdAt = object.optionalInt64("created_at");
    summary.lastUsedAt = object.optionalInt64("last_used_at");
    summary.transports = object.requiredStringArray("transports");
    summary.backupEligible = object.requiredBool("backup_eligible");
    summary.backupState = object.requiredBool("backup_state");
    summary.synced = object.requiredBool("synced");
    summary.algorithm = object.optionalInt64("algorithm");
    summary.aaguid = object.optionalString("aaguid");
    return summary;
}

}  // namespace kestrune
