#pragma once
// Serves a WindowClient's accessibility tree to Qt's accessibility API (and from there to the
// desktop's accessibility bus), and turns the actions a screen reader performs into
// WindowClient::invoke_control calls. Lives on the UI thread with its window.
#include <QAccessible>
#include <QString>
#include <QWindow>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "host/ui/access/access_node.h"
#include "host/ui/window_client.h"

class QAccessibleInterface;

namespace host {

class AccessBridge final : private QAccessible::ActivationObserver {
public:
    AccessBridge(QWindow& window, WindowClient& client);
    ~AccessBridge() override;
    AccessBridge(const AccessBridge&) = delete;
    AccessBridge& operator=(const AccessBridge&) = delete;

    // Rereads the client's tree: new nodes get interfaces, vanished ones lose theirs, and what
    // changed is announced (nodes made and gone, texts, states, focus); the window
    // calls it only while a reader listens. Call it from the event loop, never from inside an
    // accessibility call.
    void refresh();

    // The interface of the window itself, whose one child is the tree's root.
    QAccessibleInterface* window_interface() const;
    // The interface of the node `id`, or null.
    QAccessibleInterface* interface_for(const std::string& id) const;

    // Used by the node interfaces.
    const AccessNode* node(const std::string& id) const;
    const AccessNode* parent_of(const std::string& id) const;
    const AccessNode& tree() const { return *tree_; }
    QWindow& window() const { return window_; }
    bool invoke(const std::string& id, AccessAction action, std::optional<std::string> text);

    // Called after every action that reached the client, so the owner can redraw and refresh.
    void set_on_invoked(std::function<void()> hook) { on_invoked_ = std::move(hook); }

private:
    // A screen reader that starts after the window gets the tree as it is now.
    void accessibilityActiveChanged(bool active) override;

    QWindow& window_;
    WindowClient& client_;
    AccessTree tree_ = share_tree({});
    std::map<std::string, const AccessNode*> nodes_;
    std::map<std::string, const AccessNode*> parents_;
    std::map<std::string, QAccessibleInterface*> interfaces_;  // owned by Qt's cache
    std::string focused_;
    std::function<void()> on_invoked_;
};

}  // namespace host
