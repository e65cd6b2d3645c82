#pragma once
// Plain geometry in logical pixels (device pixels divided by the window's scale factor).
#include <algorithm>

namespace host {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

// An axis-aligned rectangle by its corners; a point is inside when x0 <= x < x1, y0 <= y < y1.
struct Rect {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;

    static Rect from_size(double x, double y, double width, double height) { return {x, y, x + width, y + height}; }
    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    bool contains(Point p) const { return p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1; }
    Rect inset(double dx, double dy) const { return {x0 + dx, y0 + dy, x1 - dx, y1 - dy}; }
    Point center() const { return {(x0 + x1) / 2, (y0 + y1) / 2}; }
    Rect intersected(const Rect& o) const {
        Rect r{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
        if (r.empty()) return {r.x0, r.y0, r.x0, r.y0};
        return r;
    }
    bool operator==(const Rect&) const = default;
};

// An affine transform: (x, y) maps to (m11 x + m21 y + dx, m12 x + m22 y + dy).
struct Transform {
    double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;

    static Transform translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static Transform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    Point map(Point p) const { return {m11 * p.x + m21 * p.y + dx, m12 * p.x + m22 * p.y + dy}; }
    bool operator==(const Transform&) const = default;
};

}  // namespace host
