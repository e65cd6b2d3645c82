/*
 * Exposes a WindowClient's accessibility tree through Qt accessibility. Each AccessBridge
 * registers itself in a process-wide map keyed by its window. A factory installed once answers for
 * any window in that map with a WindowInterface, whose single child is the tree's root. refresh()
 * pulls the client's current tree, indexes every node and its parent by identifier, and keeps
 * exactly one NodeInterface per indexed identifier, announcing creations, removals, text, state
 * and focus changes. NodeInterface stores only an identifier and asks the bridge for its node on
 * every call, while reader actions travel back through AccessBridge::invoke to the client.
 */
#include "host/ui/qt/access_bridge.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleInterface>
#include <QScreen>
#include <utility>
#include <vector>

namespace host {
namespace {

// Built once so that actionNames and doAction compare against the same string.
const QString kSelectAction = QStringLiteral("select");

// Bridges by window, so the factory can answer for a window without knowing its class.
std::map<const QObject*, AccessBridge*>& bridges() {
    // A function-local static exists before the first bridge registers, whatever order static
    // objects in other files are initialised in.
    static std::map<const QObject*, AccessBridge*> registry;
    return registry;
}

AccessBridge* bridge_of(const QObject* window) {
    const auto found = bridges().find(window);
    return found == bridges().end() ? nullptr : found->second;
}

QString qstr(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Keeps the logical coordinates as they are; scaling to device pixels happens only in native_rect.
QRectF logical_rect(const Rect& r) {
    return QRectF(r.x0, r.y0, r.width(), r.height());
}

// A reader takes screen coordinates in the display server's pixels, which Qt's logical ones
// become around the screen's corner (QT_SCALE_FACTOR, high-DPI screens).
QRect native_rect(const QWindow& window, const QRectF& logical) {
    const qreal ratio = window.devicePixelRatio();
    const QPointF corner = window.screen() ? QPointF(window.screen()->geometry().topLeft()) : QPointF();
    // Worked example: ratio 2, screen corner (1920, 0), logical rect at (2000, 100) sized 50×20.
    // This gives (1920 + 80·2, 0 + 100·2) = (2080, 200) sized 100×40; toAlignedRect then widens it
    // to whole pixels.
    return QRectF(corner + (logical.topLeft() - corner) * ratio, logical.size() * ratio).toAlignedRect();
}

QAccessible::Role qt_role(AccessRole role) {
    switch (role) {
        case AccessRole::Group: return QAccessible::Grouping;
        case AccessRole::Heading: return QAccessible::Heading;
        case AccessRole::Label: return QAccessible::StaticText;
        case AccessRole::Button:
        case AccessRole::Toggle: return QAccessible::Button;
        case AccessRole::TextField: return QAccessible::EditableText;
        case AccessRole::List: return QAccessible::List;
        case AccessRole::ListItem: return QAccessible::ListItem;
        case AccessRole::TabList: return QAccessible::PageTabList;
        case AccessRole::Tab: return QAccessible::PageTab;
        case AccessRole::Dialog: return QAccessible::Dialog;
        case AccessRole::Alert: return QAccessible::AlertMessage;
        case AccessRole::Image: return QAccessible::Graphic;
    }
    // Reached only for a value outside the listed enumerators, which falls back to a plain
    // grouping.
    return QAccessible::Grouping;
}

QString action_name(AccessAction action) {
    switch (action) {
        case AccessAction::Press: return QAccessibleActionInterface::pressAction();
        case AccessAction::Focus: return QAccessibleActionInterface::setFocusAction();
        case AccessAction::Toggle: return QAccessibleActionInterface::toggleAction();
        case AccessAction::Select: return kSelectAction;
        // SetText gets no name, so actionNames leaves it out and doAction can never trigger it.
        // Text changes come only through setText or replaceText.
        case AccessAction::SetText: break;  // through setText and the editable-text interface
    }
    return {};
}

// One node of the tree, found again by identifier on every call so it always shows the
// newest tree the bridge has read.
class NodeInterface final : public QAccessibleInterface,
                            public QAccessibleActionInterface,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface {
public:
    // The bridge itself deletes every node interface, through Qt's registry, in refresh and in its
    // destructor.
    NodeInterface(AccessBridge& bridge, std::string id) : bridge_(bridge), id_(std::move(id)) {}

    const AccessNode* node() const { return bridge_.node(id_); }

    bool isValid() const override { return node() != nullptr; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return &bridge_.window(); }
    QAccessibleInterface* parent() const override {
        const AccessNode* p = bridge_.parent_of(id_);
        // Only the root has a null parent in the index, so the root is hung under the window's
        // interface.
        return p ? bridge_.interface_for(p->id) : bridge_.window_interface();
    }
    QAccessibleInterface* child(int index) const override {
        const AccessNode* n = node();
        if (!n || index < 0 || index >= static_cast<int>(n->children.size())) return nullptr;
        return bridge_.interface_for(n->children[static_cast<std::size_t>(index)].id);
    }
    int childCount() const override {
        const AccessNode* n = node();
        return n ? static_cast<int>(n->children.size()) : 0;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // The bridge caches one interface per identifier, so comparing pointers is enough to
        // recognise a child.
        for (int i = 0; i < childCount(); ++i)
            if (this->child(i) == child) return i;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // Children are scanned last to first, so where rectangles overlap the last matching child
        // wins. Only direct children are tested, in the native screen coordinates that rect()
        // returns.
        for (int i = childCount() - 1; i >= 0; --i) {
            QAccessibleInterface* c = child(i);
            if (c && c->rect().contains(x, y)) return c;
        }
        return nullptr;
    }
    QString text(QAccessible::Text t) const override {
        const AccessNode* n = node();
        if (!n) return {};
        switch (t) {
            case QAccessible::Name: return qstr(n->label);
            case QAccessible::Description: return qstr(n->description);
            case QAccessible::Value: return qstr(n->value);
            case QAccessible::UserText: return qstr(n->id);  // the node's identifier
            default: return {};
        }
    }
    void setText(QAccessible::Text t, const QString& text) override {
        // Only the value can be written. It becomes a SetText action, which invoke refuses unless
        // the node accepts SetText.
        if (t == QAccessible::Value) bridge_.invoke(id_, AccessAction::SetText, text.toStdString());
    }
    QRect rect() const override {
        const AccessNode* n = node();
        if (!n || !n->bounds) return {};
        const Rect& b = *n->bounds;
        const QPointF origin = bridge_.window().mapToGlobal(QPointF(0, 0));
        // Bounds are logical window coordinates. They are moved by the window's global origin,
        // then scaled to native pixels around the screen's corner.
        return native_rect(bridge_.window(), logical_rect(b).translated(origin));
    }
    QAccessible::Role role() const override {
        const AccessNode* n = node();
        return n ? qt_role(n->role) : QAccessible::NoRole;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        const AccessNode* n = node();
        if (!n) {
            s.invalid = true;
            return s;
        }
        // A text field is reported focusable even when it lists no Focus action.
        s.focusable = n->accepts(AccessAction::Focus) || n->role == AccessRole::TextField;
        s.focused = n->focused;
        s.selectable =
            n->accepts(AccessAction::Select) || n->role == AccessRole::ListItem || n->role == AccessRole::Tab;
        s.selected = n->selected;
        s.checkable = n->role == AccessRole::Toggle;
        // Toggles use the node's selected flag as their checked state.
        s.checked = n->role == AccessRole::Toggle && n->selected;
        s.editable = n->role == AccessRole::TextField;
        s.readOnly = n->role == AccessRole::TextField && !n->accepts(AccessAction::SetText);
        s.modal = n->role == AccessRole::Dialog;
        // Rows scrolled out of the list are still in the tree, but not on the screen.
        const QRectF shown(0, 0, bridge_.window().width(), bridge_.window().height());
        // A node without bounds is never reported offscreen. `shown` is the window's logical area
        // at the origin, the same space the bounds use.
        s.offscreen = n->bounds && !shown.intersects(logical_rect(*n->bounds));
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        const AccessNode* n = node();
        if (!n) return nullptr;
        // Every live node offers the action interface, even one with no actions. The text
        // interfaces go only to text fields, and the editable one only when SetText is accepted.
        if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        if (n->role == AccessRole::TextField) {
            if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
            if (type == QAccessible::EditableTextInterface && n->accepts(AccessAction::SetText))
                return static_cast<QAccessibleEditableTextInterface*>(this);
        }
        return nullptr;
    }

    // Actions.
    QStringList actionNames() const override {
        QStringList names;
        if (const AccessNode* n = node())
            for (AccessAction a : n->actions)
                if (QString name = action_name(a); !name.isEmpty()) names << name;
        return names;
    }
    void doAction(const QString& name) override {
        const AccessNode* n = node();
        if (!n) return;
        for (AccessAction a : n->actions)
            if (action_name(a) == name) {
                // Plain actions carry no text. Only the first action whose name matches is
                // invoked.
                bridge_.invoke(id_, a, std::nullopt);
                return;
            }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    // Text: the value, read-only apart from whole replacements.
    QString value() const { return text(QAccessible::Value); }
    // The text interface has no selection, caret or geometry. Offsets count UTF-16 units of the
    // value, and the caret always sits at the end: for "abc" it is 3.
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return static_cast<int>(value().size()); }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override { return value().mid(start, end - start); }
    int characterCount() const override { return static_cast<int>(value().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override {
        *start = *end = 0;
        return {};
    }
    void deleteText(int start, int end) override { replaceText(start, end, {}); }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int start, int end, const QString& text) override {
        QString v = value();
        // Out-of-range offsets are clamped, and an end before the start becomes an insertion at
        // the start.
        start = std::clamp(start, 0, static_cast<int>(v.size()));
        end = std::clamp(end, start, static_cast<int>(v.size()));
        v.replace(start, end - start, text);
        // Worked example: with value "hello", replaceText(1, 3, "EY") sends "hEYlo". The whole new
        // value goes to the client, and nothing local changes until the next refresh.
        bridge_.invoke(id_, AccessAction::SetText, v.toStdString());
    }

private:
    AccessBridge& bridge_;
    std::string id_;
};

// The window: named by its title, parent of the tree's root.
class WindowInterface final : public QAccessibleInterface {
public:
    // Only the window pointer is held. The bridge is looked up on each call, so once the bridge is
    // gone the interface reports itself invalid.
    explicit WindowInterface(QWindow* window) : window_(window) {}

    AccessBridge* bridge() const { return bridge_of(window_); }
    bool isValid() const override { return bridge() != nullptr; }
    QObject* object() const override { return window_; }
    QWindow* window() const override { return window_; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(qApp); }
    QAccessibleInterface* child(int index) const override {
        AccessBridge* b = bridge();
        // Index 0 is the only child, and it is null if the root has no interface yet.
        return b && index == 0 ? b->interface_for(b->tree().id) : nullptr;
    }
    int childCount() const override {
        AccessBridge* b = bridge();
        return b && b->interface_for(b->tree().id) ? 1 : 0;
    }
    int indexOfChild(const QAccessibleInterface* c) const override { return c && c == child(0) ? 0 : -1; }
    QAccessibleInterface* childAt(int x, int y) const override {
        QAccessibleInterface* root = child(0);
        if (!root) return nullptr;
        // The hit test goes only one level below the root, because NodeInterface::childAt does not
        // recurse. When no child matches, the root itself is returned.
        QAccessibleInterface* deeper = root->childAt(x, y);
        return deeper ? deeper : root;
    }
    QString text(QAccessible::Text t) const override { return t == QAccessible::Name ? window_->title() : QString(); }
    void setText(QAccessible::Text, const QString&) override {}
    // The window's geometry is logical and goes through the same native conversion as node bounds.
    QRect rect() const override { return native_rect(*window_, window_->geometry()); }
    QAccessible::Role role() const override { return QAccessible::Window; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.active = window_->isActive();
        s.invisible = !window_->isVisible();
        return s;
    }

private:
    QWindow* window_;
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    // The class name is ignored; only objects registered by a live bridge get an interface. The
    // static_cast holds because every registered key is a bridge's QWindow.
    if (!bridge_of(object)) return nullptr;
    return new WindowInterface(static_cast<QWindow*>(object));
}

}  // namespace

AccessBridge::AccessBridge(QWindow& window, WindowClient& client) : window_(window), client_(client) {
    // The static initialiser installs the factory once per process, however many bridges are
    // created.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
    // Registering before refresh lets the factory already answer for this window while the first
    // interfaces are being announced.
    bridges()[&window_] = this;
    QAccessible::installActivationObserver(this);
    refresh();
}

AccessBridge::~AccessBridge() {
    QAccessible::removeActivationObserver(this);
    bridges().erase(&window_);
    // The observer and registry entry are removed first, so the factory stops answering before the
    // node interfaces are deleted through Qt's registry.
    for (const auto& [id, iface] : interfaces_) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

namespace {

// Every node by identifier with its parent; a repeated identifier keeps its first node, as
// actions name nodes by identifier.
void index_tree(const AccessNode& node, const AccessNode* parent, std::map<std::string, const AccessNode*>& nodes,
                std::map<std::string, const AccessNode*>& parents) {
    // Identifiers are unique only to the first occurrence. A repeated identifier fails the
    // emplace, and that node's whole subtree is left out of both maps. The root's recorded parent
    // is null.
    if (!nodes.emplace(node.id, &node).second) return;
    parents[node.id] = parent;
    for (const AccessNode& child : node.children) index_tree(child, &node, nodes, parents);
}

void announce(QAccessibleInterface* iface, QAccessible::Event kind) {
    QAccessibleEvent event(iface, kind);
    QAccessible::updateAccessibility(&event);
}

// What a reader is told about a node that stayed: its texts and the states that moved.
void announce_changes(QAccessibleInterface* iface, const AccessNode& was, const AccessNode& now) {
    // Each changed text gets its own event.
    if (was.label != now.label) announce(iface, QAccessible::NameChanged);
    if (was.description != now.description) announce(iface, QAccessible::DescriptionChanged);
    if (was.value != now.value) {
        // For a text field, the old and new whole values are sent as a text update at offset 0,
        // rather than a plain value change.
        if (now.role == AccessRole::TextField) {
            QAccessibleTextUpdateEvent event(iface, 0, qstr(was.value), qstr(now.value));
            QAccessible::updateAccessibility(&event);
        } else {
            announce(iface, QAccessible::ValueChanged);
        }
    }
    QAccessible::State moved;
    if (was.selected != now.selected) {
        moved.selected = true;
        // For toggles, the checked flag travels with the selected one, matching how state()
        // derives checked from selected.
        moved.checked = now.role == AccessRole::Toggle;
    }
    if (was.focused != now.focused) moved.focused = true;
    // An event is sent only when some flag actually moved, and it names only the flags that moved.
    if (moved != QAccessible::State()) {
        QAccessibleStateChangeEvent event(iface, moved);
        QAccessible::updateAccessibility(&event);
    }
}

}  // namespace

void AccessBridge::refresh() {
    // If the client hands back the identical tree, nothing is done. A null tree is replaced by
    // share_tree({}), the value tree_ starts with.
    AccessTree next = client_.accessibility_tree();
    // The same tree again: nothing it shows has changed.
    if (next == tree_) return;
    if (!next) next = share_tree({});
    std::map<std::string, const AccessNode*> next_nodes;
    std::map<std::string, const AccessNode*> next_parents;
    index_tree(*next, nullptr, next_nodes, next_parents);

    // Vanished nodes are announced while the old tree still answers for them and their parents.
    for (auto it = interfaces_.begin(); it != interfaces_.end();) {
        // Identifiers still present in the new tree keep their interface. The others are announced
        // while nodes_ and parents_ still describe the old tree.
        if (next_nodes.count(it->first)) {
            ++it;
            continue;
        }
        announce(it->second, QAccessible::ObjectDestroyed);
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(it->second));
        it = interfaces_.erase(it);
    }

    // The old tree lives on until its nodes are compared with the new ones. Nodes made and gone
    // tell of changed children; Qt's AT-SPI side sends a reorder in a form readers drop, so
    // there is none.
    const AccessTree previous = std::exchange(tree_, std::move(next));
    const std::map<std::string, const AccessNode*> previous_nodes = std::exchange(nodes_, std::move(next_nodes));
    parents_ = std::move(next_parents);
    const std::string previous_focus = std::exchange(focused_, {});
    // If several nodes claim focus, the one whose identifier sorts last wins.
    for (const auto& [id, node] : nodes_)
        if (node->focused) focused_ = id;

    for (const auto& [id, node] : nodes_) {
        auto existing = interfaces_.find(id);
        // A new identifier gets a NodeInterface registered with Qt, announced as created and not
        // compared with anything.
        if (existing == interfaces_.end()) {
            auto* iface = new NodeInterface(*this, id);
            QAccessible::registerAccessibleInterface(iface);
            interfaces_.emplace(id, iface);
            announce(iface, QAccessible::ObjectCreated);
            continue;
        }
        const auto was = previous_nodes.find(id);
        // A node compared by pointer equal to its old one is treated as unchanged, so it is
        // skipped without comparing fields.
        if (was != previous_nodes.end() && was->second != node) announce_changes(existing->second, *was->second, *node);
    }
    // Focus is announced only when it lands on a different, non-empty identifier. at() cannot
    // throw here, because every identifier in nodes_ now has an interface.
    if (!focused_.empty() && focused_ != previous_focus) announce(interfaces_.at(focused_), QAccessible::Focus);
}

void AccessBridge::accessibilityActiveChanged(bool active) {
    // A reader going inactive changes nothing; interfaces stay until the next refresh or
    // destruction.
    if (active) refresh();
}

QAccessibleInterface* AccessBridge::window_interface() const {
    return QAccessible::queryAccessibleInterface(&window_);
}

QAccessibleInterface* AccessBridge::interface_for(const std::string& id) const {
    const auto found = interfaces_.find(id);
    return found == interfaces_.end() ? nullptr : found->second;
}

const AccessNode* AccessBridge::node(const std::string& id) const {
    const auto found = nodes_.find(id);
    return found == nodes_.end() ? nullptr : found->second;
}

const AccessNode* AccessBridge::parent_of(const std::string& id) const {
    const auto found = parents_.find(id);
    return found == parents_.end() ? nullptr : found->second;
}

bool AccessBridge::invoke(const std::string& id, AccessAction action, std::optional<std::string> text) {
    const AccessNode* n = node(id);
    // Unknown nodes and actions the node does not accept are refused without reaching the client.
    if (!n || !n->accepts(action)) return false;
    const bool handled = client_.invoke_control(id, action, text);
    // The hook runs after every call that reached the client, whether or not the client reported
    // it handled.
    if (on_invoked_) on_invoked_();
    return handled;
}

}  // namespace host
