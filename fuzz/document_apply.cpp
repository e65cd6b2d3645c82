// Applies one foreign change to a document that already holds profiles. A refused change
// leaves the document as it was; an accepted one applies once and reads back, and local edits
// over it that are taken back leave it as it was.
#include <cstdint>
#include <cstdlib>

#include "fuzz/document_base.h"
#include "host/tests/document/document_test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const host::Document base = fuzzsupport::base_document();
    static const std::string base_content = doctest_support::describe(base);
    host::Document doc;
    for (const auto& change : base.changes()) {
        if (!doc.apply_change(change.bytes).ok()) std::abort();
    }
    const host::ByteView input(data, size);
    auto report = doc.apply_change(input);
    if (!report) {
        if (doctest_support::describe(doc) != base_content || doc.heads() != base.heads() ||
            doc.operation_count() != base.operation_count()) {
            std::abort();
        }
        return 0;
    }
    const std::string content = doctest_support::describe(doc);
    const auto operations = doc.operation_count();
    auto again = doc.apply_change(input);
    if (!again || again->applied != 0 || doctest_support::describe(doc) != content ||
        doc.operation_count() != operations) {
        std::abort();
    }
    for (const std::string& key : doc.keys(host::ObjId::root())) {
        const auto value = doc.get(host::ObjId::root(), key);
        const auto* ref = value ? std::get_if<host::ObjRef>(&*value) : nullptr;
        if (!ref || ref->type != host::ObjType::Map) continue;
        for (const std::string& inner : doc.keys(ref->id)) (void)doc.delete_key(ref->id, inner);
        (void)doc.put(ref->id, "added", true);
    }
    (void)doc.put_object(host::ObjId::root(), "connections", host::ObjType::Map);
    doc.rollback();
    if (doctest_support::describe(doc) != content || doc.operation_count() != operations) std::abort();
    return 0;
}
