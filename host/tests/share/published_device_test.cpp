/*
 * Checks publishing a device record (key, name, addresses) into a shared Document and reading
 * records back. Two documents that exchange committed changes list the same devices, and
 * republishing unchanged data adds no operation. Records written by others are filtered and
 * truncated, and local_addresses puts its loopback entries last.
 */
#include <gtest/gtest.h>

#include "host/share/published_device.h"

namespace host {
namespace {

// Built the same way as the test identities, giving a distinct, repeatable key for each fill
// value.
EndpointKey key_of(std::uint8_t fill) {
    EndpointSeed seed;
    seed.fill(fill);
    return endpoint_key_from_seed(seed);
}

TEST(PublishedDevice, EachMachinesRecordTravelsAndAnUnchangedOneWritesNothing) {
    Document mine;
    Document theirs;
    const PublishedDevice me{key_of(1), "studio", {"192.0.2.1:5900", "[2001:db8::1]:5900"}};
    const PublishedDevice them{key_of(2), "laptop", {"198.51.100.7:6000"}};
    ASSERT_TRUE(publish_device(mine, me));
    ASSERT_TRUE(publish_device(theirs, them));
    auto mine_change = mine.commit();
    auto their_change = theirs.commit();
    ASSERT_TRUE(mine_change && their_change);
    // Each document applies the other's committed change bytes, so both end up holding both
    // records.
    ASSERT_TRUE(theirs.apply_change(mine_change->bytes));
    ASSERT_TRUE(mine.apply_change(their_change->bytes));

    // In the order of their ids.
    std::vector<PublishedDevice> both{me, them};
    // published_devices orders records by formatted endpoint id, so the expected order depends on
    // which key formats first.
    if (format_endpoint_id(them.key) < format_endpoint_id(me.key)) std::swap(both[0], both[1]);
    for (const Document* d : {&mine, &theirs}) {
        EXPECT_EQ(published_devices(*d), both);
        EXPECT_EQ(published_addresses(*d, them.key), them.addresses);
        EXPECT_TRUE(published_addresses(*d, key_of(3)).empty());
    }

    // Publishing an identical record must add no operation, while changed addresses add exactly
    // one.
    const auto operations = mine.operation_count();
    ASSERT_TRUE(publish_device(mine, me));
    EXPECT_EQ(mine.operation_count(), operations);
    PublishedDevice moved = me;
    moved.addresses = {"192.0.2.9:5900"};
    ASSERT_TRUE(publish_device(mine, moved));
    EXPECT_EQ(mine.operation_count(), operations + 1);
    EXPECT_EQ(published_addresses(mine, me.key), moved.addresses);
}

TEST(PublishedDevice, RecordsFromElsewhereAreCheckedAndBounded) {
    Document d;
    const EndpointKey key = key_of(4);
    // Not records: a key that is no endpoint id, and a record that is not a map.
    ASSERT_TRUE(d.put_object(ObjId::root(), "orvi-device:not-an-id", ObjType::Map));
    ASSERT_TRUE(d.put(ObjId::root(), "orvi-device:" + format_endpoint_id(key_of(5)), std::string("x")));
    ASSERT_TRUE(d.put_object(ObjId::root(), "connections", ObjType::Map));
    auto record = d.put_object(ObjId::root(), "orvi-device:" + format_endpoint_id(key), ObjType::Map);
    ASSERT_TRUE(record);
    std::string addresses = std::string(100, '9') + ",,";
    for (int i = 0; i < 40; ++i) addresses += "10.0.0." + std::to_string(i) + ":1,";
    ASSERT_TRUE(d.put(*record, "addresses", addresses));
    // A 1000-character name must come back cut to kMaxPublishedNameLength.
    ASSERT_TRUE(d.put(*record, "name", std::string(1000, 'n')));

    const auto devices = published_devices(d);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].key, key);
    EXPECT_EQ(devices[0].name.size(), kMaxPublishedNameLength);
    ASSERT_EQ(devices[0].addresses.size(), kMaxPublishedAddresses);
    EXPECT_EQ(devices[0].addresses.front(), "10.0.0.0:1");
}

TEST(PublishedDevice, LocalAddressesCarryThePortAndPutLoopbackLast) {
    const auto addresses = local_addresses(5999);
    ASSERT_FALSE(addresses.empty());
    for (const auto& a : addresses) EXPECT_TRUE(a.ends_with(":5999")) << a;
    const auto loopback = std::find(addresses.begin(), addresses.end(), "127.0.0.1:5999");
    ASSERT_NE(loopback, addresses.end());
    // Once loopback appears, every later entry must be a loopback address, IPv4 or [::1].
    for (auto it = loopback; it != addresses.end(); ++it) {
        EXPECT_TRUE(*it == "127.0.0.1:5999" || *it == "[::1]:5999") << *it << " after loopback";
    }
}

}  // namespace
}  // namespace host
