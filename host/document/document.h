#pragma once
// A replicated document: a root map holding scalars, maps and texts. Edits apply at once and
// are grouped into one change by commit(); changes from other replicas merge in any order.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/document/change.h"
#include "host/document/change_codec.h"
#include "host/document/value.h"
#include "platform/base/result.h"

namespace host {

struct EncodedChange {
    ChangeHash hash{};
    Bytes bytes;
};

struct ApplyReport {
    std::size_t applied = 0;  // this change and any waiting ones it released
    std::size_t waiting = 0;  // changes still waiting for their dependencies
    std::size_t dropped = 0;  // released changes that turned out invalid
};

class Document {
public:
    // Changes waiting for missing dependencies are bounded in number.
    static constexpr std::size_t max_waiting = 10'000;

    explicit Document(ActorId actor = random_actor());
    ~Document();
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;

    const ActorId& actor() const;

    // Reading.
    std::optional<Value> get(ObjId map, std::string_view key) const;
    std::vector<std::string> keys(ObjId map) const;  // lexicographic by key bytes
    std::optional<ObjType> object_type(ObjId obj) const;
    std::optional<std::string> text(ObjId text) const;

    // Editing. Each edit adds operations to the open change.
    base::Status put(ObjId map, std::string_view key, ScalarValue value);
    base::Result<ObjId> put_object(ObjId map, std::string_view key, ObjType type);
    base::Status delete_key(ObjId map, std::string_view key);  // absent key: no operation
    // Positions and lengths count Unicode code points.
    base::Status splice_text(ObjId text, std::size_t index, std::size_t remove, std::string_view insert);

    bool has_uncommitted() const;
    // Closes the open change; nothing when no edit was made since the last commit.
    std::optional<EncodedChange> commit();
    // The same, but the change joins the history only once persist has kept it; when persist
    // fails, the open edits are taken back and its error is returned.
    base::Result<std::optional<EncodedChange>> commit(const std::function<base::Status(const EncodedChange&)>& persist);
    // Takes back every edit since the last commit.
    void rollback();

    // History.
    std::vector<ChangeHash> heads() const;              // sorted
    std::uint64_t operation_count() const;              // committed and uncommitted
    const std::vector<EncodedChange>& changes() const;  // in the order applied here
    bool has_change(const ChangeHash& hash) const;

    // A change from another replica, refused whole when malformed or inconsistent with what
    // it builds on. A change whose dependencies are missing waits until they arrive. Refused
    // while an edit is uncommitted.
    base::Result<ApplyReport> apply_change(ByteView encoded);
    std::size_t waiting_count() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace host
