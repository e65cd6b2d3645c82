// Loads a change log: a series of changes, each preceded by its length in two bytes, applied
// in order to an empty document. Bad changes are refused and leave the document as it was.
#include <cstdint>
#include <cstdlib>

#include "host/document/document.h"
#include "host/tests/document/document_test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    host::Document doc;
    std::size_t pos = 0;
    while (size - pos >= 2) {
        const std::size_t length = std::size_t{data[pos]} | (std::size_t{data[pos + 1]} << 8);
        pos += 2;
        const std::size_t take = std::min(length, size - pos);
        const auto heads = doc.heads();
        const auto operations = doc.operation_count();
        const auto waiting = doc.waiting_count();
        auto report = doc.apply_change(host::ByteView(data + pos, take));
        pos += take;
        if (!report &&
            (doc.heads() != heads || doc.operation_count() != operations || doc.waiting_count() != waiting)) {
            std::abort();  // a refused change must leave no trace
        }
    }
    // Whatever was accepted must read back and survive a replay into a second replica.
    const std::string content = doctest_support::describe(doc);
    host::Document replay;
    for (const auto& change : doc.changes()) {
        if (!replay.apply_change(change.bytes).ok()) std::abort();
    }
    if (doctest_support::describe(replay) != content || replay.heads() != doc.heads()) std::abort();
    return 0;
}
