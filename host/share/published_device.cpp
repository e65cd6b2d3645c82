/*
 * Writes this machine's record into the shared document and reads every machine's records back.
 * Each record is a map under the prefixed key, with a name and the addresses as one comma-joined
 * text. Writing finds or makes that map and rewrites only values that differ. Reading walks the
 * root keys and keeps those with the prefix, a parseable endpoint id and a map value, then bounds
 * each name and address list. local_addresses gathers the interface addresses a machine would
 * publish.
 */
#include "host/share/published_device.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <optional>
#include <string_view>

namespace host {
namespace {

constexpr std::string_view kRecordPrefix = "orvi-device:";

std::string record_key(const EndpointKey& key) {
    return std::string(kRecordPrefix) + format_endpoint_id(key);
}

// Empty when the key is missing or holds anything but a text scalar, so a value of another type
// reads as absent.
std::optional<std::string> text_at(const Document& document, ObjId map, std::string_view key) {
    const auto value = document.get(map, key);
    if (!value) return std::nullopt;
    const auto* scalar = std::get_if<ScalarValue>(&*value);
    const auto* text = scalar ? std::get_if<std::string>(scalar) : nullptr;
    if (!text) return std::nullopt;
    return *text;
}

std::string join(const std::vector<std::string>& addresses) {
    std::string out;
    // Comma-joined with no trailing comma: {"a:1", "b:2"} gives "a:1,b:2", and an empty list gives
    // an empty text.
    for (const auto& a : addresses) out += (out.empty() ? "" : ",") + a;
    return out;
}

std::vector<std::string> split_addresses(std::string_view text) {
    std::vector<std::string> out;
    // Empty pieces and pieces over 64 bytes are skipped without counting toward the 16 kept. For
    // example, "a,,b" gives {"a", "b"}, and a final comma adds nothing.
    while (!text.empty() && out.size() < kMaxPublishedAddresses) {
        const auto comma = text.find(',');
        const std::string_view one = text.substr(0, comma);
        if (!one.empty() && one.size() <= kMaxPublishedAddressLength) out.emplace_back(one);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return out;
}

base::Status put_text_if_changed(Document& document, ObjId map, std::string_view key, const std::string& text) {
    // Equal text leaves the document untouched, so republishing the same device records no change.
    if (text_at(document, map, key) == text) return {};
    return document.put(map, key, text);
}

}  // namespace

base::Status publish_device(Document& document, const PublishedDevice& device) {
    const std::string key = record_key(device.key);
    std::optional<ObjId> record;
    // A value under the key that is not a map is replaced by a new map rather than reused.
    if (const auto value = document.get(ObjId::root(), key)) {
        const auto* ref = std::get_if<ObjRef>(&*value);
        if (ref && ref->type == ObjType::Map) record = ref->id;
    }
    if (!record) {
        auto made = document.put_object(ObjId::root(), key, ObjType::Map);
        if (!made) return std::move(made).take_error();
        record = *made;
    }
    // A failed name write returns before the addresses are touched.
    if (auto put = put_text_if_changed(document, *record, "name", device.name); !put) return put;
    return put_text_if_changed(document, *record, "addresses", join(device.addresses));
}

std::vector<PublishedDevice> published_devices(const Document& document) {
    std::vector<PublishedDevice> out;
    for (const std::string& key : document.keys(ObjId::root())) {
        if (key.compare(0, kRecordPrefix.size(), kRecordPrefix) != 0) continue;
        const auto id = parse_endpoint_id(std::string_view(key).substr(kRecordPrefix.size()));
        const auto value = document.get(ObjId::root(), key);
        const auto* ref = value ? std::get_if<ObjRef>(&*value) : nullptr;
        // Records with an unparseable id or a non-map value are left out, without failing the
        // whole read.
        if (!id || !ref || ref->type != ObjType::Map) continue;
        // A missing name reads as empty, and a long one is cut to 256 bytes.
        PublishedDevice device{*id, text_at(document, ref->id, "name").value_or(""), {}};
        if (device.name.size() > kMaxPublishedNameLength) device.name.resize(kMaxPublishedNameLength);
        device.addresses = split_addresses(text_at(document, ref->id, "addresses").value_or(""));
        out.push_back(std::move(device));
    }
    return out;
}

std::vector<std::string> published_addresses(const Document& document, const EndpointKey& key) {
    // Scans every record and returns the first whose key matches; a device with no record gets an
    // empty list.
    for (PublishedDevice& device : published_devices(document)) {
        if (device.key == key) return std::move(device.addresses);
    }
    return {};
}

std::vector<std::string> local_addresses(std::uint16_t port) {
    std::vector<std::string> reachable;
    std::vector<std::string> loopback;
    ifaddrs* list = nullptr;
    // If the interfaces cannot be listed, the result is empty.
    if (::getifaddrs(&list) != 0) return {};
    for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        // Interfaces that are down or carry no address are passed over.
        if (i->ifa_addr == nullptr || !(i->ifa_flags & IFF_UP)) continue;
        char text[INET6_ADDRSTRLEN] = {};
        std::string address;
        if (i->ifa_addr->sa_family == AF_INET) {
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
            address = std::string(text) + ":" + std::to_string(port);
        } else if (i->ifa_addr->sa_family == AF_INET6) {
            const auto* v6 = reinterpret_cast<sockaddr_in6*>(i->ifa_addr);
            // Link-local addresses need an interface name the other machine cannot know.
            if (IN6_IS_ADDR_LINKLOCAL(&v6->sin6_addr)) continue;
            inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
            address = "[" + std::string(text) + "]:" + std::to_string(port);
        } else {
            continue;
        }
        ((i->ifa_flags & IFF_LOOPBACK) ? loopback : reachable).push_back(std::move(address));
    }
    ::freeifaddrs(list);
    // Loopback entries go after the reachable ones, so the cap below drops them first.
    reachable.insert(reachable.end(), loopback.begin(), loopback.end());
    if (reachable.size() > kMaxPublishedAddresses) reachable.resize(kMaxPublishedAddresses);
    return reachable;
}

}  // namespace host
