#pragma once
// The document the document fuzzers start from and make their seeds with: a fixed actor and
// fixed edits, so that its change hashes are the same in every run.
#include "host/document/document.h"
#include "host/document/text_diff.h"

namespace fuzzsupport {

inline host::Document base_document() {
    host::ActorId actor{};
    actor[0] = 1;
    host::Document doc(actor);
    const auto root = host::ObjId::root();
    const auto connections = doc.put_object(root, "connections", host::ObjType::Map).value();
    const auto profile =
        doc.put_object(connections, "3f1c9a52-0d4e-4b8a-9c61-2a7d5e8f0b13", host::ObjType::Map).value();
    const auto name = doc.put_object(profile, "name", host::ObjType::Text).value();
    (void)host::splice_text_diffed(doc, name, "Build server");
    (void)doc.put(profile, "port", std::int64_t{22});
    doc.commit();
    (void)doc.put(profile, "favorite", true);
    (void)host::splice_text_diffed(doc, name, "Main build server");
    doc.commit();
    return doc;
}

}  // namespace fuzzsupport
