// Reads the profiles of a document that took one foreign change, then writes each back: what
// was read must survive the write unchanged, and a second write must add nothing.
#include <cstdint>
#include <cstdlib>

#include "doc/connections_document.h"
#include "fuzz/document_base.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const host::Document base = fuzzsupport::base_document();
    host::Document doc;
    for (const auto& change : base.changes()) {
        if (!doc.apply_change(change.bytes).ok()) std::abort();
    }
    (void)doc.apply_change(host::ByteView(data, size));

    const auto profiles = remote::read_profiles(doc);
    for (const auto& profile : profiles) (void)remote::upsert_profile(doc, profile);
    if (remote::read_profiles(doc) != profiles) std::abort();
    const auto operations = doc.operation_count();
    for (const auto& profile : profiles) (void)remote::upsert_profile(doc, profile);
    if (doc.operation_count() != operations) std::abort();
    for (const auto& profile : profiles) (void)remote::delete_profile(doc, profile.id);
    if (!remote::read_profiles(doc).empty()) std::abort();
    return 0;
}
