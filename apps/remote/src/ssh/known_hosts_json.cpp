/*
 * Reads and writes the known-hosts store as JSON text. parse_known_hosts caps the input size,
 * parses iteratively, then reads the root and each entry through read_record, which accepts a
 * record as an object with named members or as an array with values in member order. Every string
 * is checked for valid UTF-8. serialize_known_hosts writes only the object form, indented by two
 * spaces, and refuses text that is not valid UTF-8 so that parse_known_hosts can read its output
 * back.
 */
#include "ssh/known_hosts_json.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <array>

#include "platform/base/utf8.h"

namespace remote {
namespace {

using Value = rapidjson::Value;

// A record read from either form: fields by position, each absent until seen.
template <std::size_t N>
struct Fields {
    // Pointers into the parsed document, valid only while it lives.
    std::array<const Value*, N> values{};
};

template <std::size_t N>
Result<Fields<N>> read_record(const Value& v, const char* name, const std::array<const char*, N>& members) {
    const std::string element_word = N == 1 ? " element" : " elements";
    Fields<N> out;
    if (v.IsArray()) {
        // Example: ["h", 22] read as a KnownHostEntry fails with "invalid length 2, expected
        // struct KnownHostEntry with 3 elements".
        if (v.Size() != N) {
            return fail("invalid length " + std::to_string(v.Size()) + ", expected struct " + name + " with " +
                        std::to_string(N) + element_word);
        }
        for (rapidjson::SizeType i = 0; i < N; ++i) out.values[i] = &v[i];
        return out;
    }
    if (!v.IsObject()) return fail(std::string("invalid type: expected struct ") + name);
    // Members not in the list are ignored; a listed member seen twice is an error.
    for (auto m = v.MemberBegin(); m != v.MemberEnd(); ++m) {
        std::string_view key(m->name.GetString(), m->name.GetStringLength());
        for (std::size_t i = 0; i < N; ++i) {
            if (key != members[i]) continue;
            if (out.values[i] != nullptr) return fail(std::string("duplicate field `") + members[i] + "`");
            out.values[i] = &m->value;
        }
    }
    // Every listed member must be present; the first missing one, in list order, is reported.
    for (std::size_t i = 0; i < N; ++i) {
        if (out.values[i] == nullptr) return fail(std::string("missing field `") + members[i] + "`");
    }
    return out;
}

Result<std::string> read_string(const Value& v, const char* field) {
    if (!v.IsString()) return fail(std::string("invalid type for `") + field + "`: expected a string");
    std::string text(v.GetString(), v.GetStringLength());
    if (!base::valid_utf8(text)) return fail(std::string("invalid UTF-8 in `") + field + "`");
    return text;
}

Result<HostKeyIdentity> read_identity(const Value& v) {
    auto fields = read_record<2>(v, "HostKeyIdentity", {"algorithm", "fingerprint"});
    if (!fields) return std::move(fields).take_error();
    auto algorithm = read_string(*fields->values[0], "algorithm");
    if (!algorithm) return std::move(algorithm).take_error();
    auto fingerprint = read_string(*fields->values[1], "fingerprint");
    if (!fingerprint) return std::move(fingerprint).take_error();
    return HostKeyIdentity{std::move(*algorithm), std::move(*fingerprint)};
}

Result<KnownHostEntry> read_entry(const Value& v) {
    auto fields = read_record<3>(v, "KnownHostEntry", {"host", "port", "identity"});
    if (!fields) return std::move(fields).take_error();
    auto host = read_string(*fields->values[0], "host");
    if (!host) return std::move(host).take_error();
    const Value& port = *fields->values[1];
    // IsUint rejects negatives and fractions, and the bound rejects values above 65535 before
    // narrowing to 16 bits.
    if (!port.IsUint() || port.GetUint() > 65535) {
        return fail("invalid value for `port`: expected an integer from 0 to 65535");
    }
    auto identity = read_identity(*fields->values[2]);
    if (!identity) return std::move(identity).take_error();
    return KnownHostEntry{std::move(*host), static_cast<std::uint16_t>(port.GetUint()), std::move(*identity)};
}

using Writer = rapidjson::PrettyWriter<rapidjson::StringBuffer>;

bool write_string(Writer& w, const std::string& s) {
    // Validity is checked before anything is written, so a bad string never reaches the buffer.
    return base::valid_utf8(s) && w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
}

// False when a text is not valid UTF-8; the writer is then abandoned.
bool write_entry(Writer& w, const KnownHostEntry& e) {
    w.StartObject();
    w.Key("host");
    if (!write_string(w, e.host)) return false;
    w.Key("port");
    w.Uint(e.port);
    w.Key("identity");
    w.StartObject();
    w.Key("algorithm");
    if (!write_string(w, e.identity.algorithm)) return false;
    w.Key("fingerprint");
    if (!write_string(w, e.identity.fingerprint)) return false;
    w.EndObject();
    return w.EndObject();
}

}  // namespace

Result<KnownHosts> parse_known_hosts(std::string_view bytes) {
    // Checked before parsing, so an oversized file is never parsed; the message gives the limit in
    // whole KiB.
    if (bytes.size() > kKnownHostsMaxBytes) {
        return fail("the file is larger than " + std::to_string(kKnownHostsMaxBytes / 1024) + " KiB");
    }
    rapidjson::Document doc;
    // Iterative parsing keeps deep nesting off the stack. Strings are checked for UTF-8 as they
    // are read: RapidJSON 1.1's own validator can read past a text cut inside a sequence.
    doc.Parse<rapidjson::kParseIterativeFlag>(bytes.data(), bytes.size());
    if (doc.HasParseError()) {
        return fail(std::string(rapidjson::GetParseError_En(doc.GetParseError())) + " (at byte " +
                    std::to_string(doc.GetErrorOffset()) + ")");
    }
    // The root is a record too: an object holding entries, or a one-element array holding it.
    auto root = read_record<1>(doc, "KnownHosts", {"entries"});
    if (!root) return std::move(root).take_error();
    const Value& list = *root->values[0];
    if (!list.IsArray()) return fail("invalid type for `entries`: expected a sequence");
    KnownHosts store;
    // The array's size comes from input already capped in size, which bounds this reservation.
    store.entries.reserve(list.Size());
    for (const Value& item : list.GetArray()) {
        auto entry = read_entry(item);
        // The first bad entry fails the whole store; no partial store is returned.
        if (!entry) return std::move(entry).take_error();
        store.entries.push_back(std::move(*entry));
    }
    return store;
}

Result<std::string> serialize_known_hosts(const KnownHosts& store) {
    // With a null allocator, the buffer makes its own; 128 is its starting capacity.
    rapidjson::StringBuffer buffer(nullptr, 128);
    // Refusing bad UTF-8 keeps a host text from producing a file that cannot be read back.
    Writer w(buffer);
    w.SetIndent(' ', 2);
    w.StartObject();
    w.Key("entries");
    w.StartArray();
    for (const auto& e : store.entries) {
        // A failed entry leaves the writer mid-object, and it is discarded with the error.
        if (!write_entry(w, e)) return fail("SSH host-key store text is not valid UTF-8");
    }
    w.EndArray();
    w.EndObject();
    // GetSize gives the length, so the result does not depend on a terminator.
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace remote
