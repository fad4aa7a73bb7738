#pragma once

#include <algorithm>
#include <cmath>
#include <string>

namespace xq {

// Sizes, points and rectangles of two or four doubles, as the drawing code and the coded forms
// use them. Rectangles are y-up (origin at the lower-left corner), like the drawing surface of
// Draw; only Draw turns them into the top-down rows of a QImage.
struct CGSize {
    double width = 0;
    double height = 0;

    CGSize() = default;
    CGSize(double w, double h) : width(w), height(h) {}
    // Both sides equal.
    explicit CGSize(double side) : width(side), height(side) {}

    bool operator==(const CGSize&) const = default;
};

struct CGPoint {
    double x = 0;
    double y = 0;

    CGPoint() = default;
    CGPoint(double px, double py) : x(px), y(py) {}

    bool operator==(const CGPoint&) const = default;
};

struct CGRect {
    CGPoint origin;
    CGSize size;

    CGRect() = default;
    CGRect(double x, double y, double w, double h) : origin(x, y), size(w, h) {}
    CGRect(CGPoint o, CGSize s) : origin(o), size(s) {}
    // Origin zero.
    explicit CGRect(CGSize s) : size(s) {}

    // The accessors of the standardised rectangle: a negative side counts as its absolute value,
    // the origin moving to the smaller edge.
    double minX() const { return std::min(origin.x, origin.x + size.width); }
    double minY() const { return std::min(origin.y, origin.y + size.height); }
    double maxX() const { return std::max(origin.x, origin.x + size.width); }
    double maxY() const { return std::max(origin.y, origin.y + size.height); }
    double width() const { return std::abs(size.width); }
    double height() const { return std::abs(size.height); }
    double midX() const { return (minX() + maxX()) * 0.5; }
    double midY() const { return (minY() + maxY()) * 0.5; }
    CGRect standardized() const { return CGRect(minX(), minY(), width(), height()); }
    bool isEmpty() const { return !(width() > 0) || !(height() > 0); }
    // The common part, or an empty rectangle at the origin when there is none.
    CGRect intersection(const CGRect& other) const {
        const double x0 = std::max(minX(), other.minX()), y0 = std::max(minY(), other.minY());
        const double x1 = std::min(maxX(), other.maxX()), y1 = std::min(maxY(), other.maxY());
        if (!(x1 > x0) || !(y1 > y0))
            return CGRect();
        return CGRect(x0, y0, x1 - x0, y1 - y0);
    }

    bool operator==(const CGRect&) const = default;
};

// Componentwise operators.
inline CGSize operator*(CGSize s, double f) {
    return {s.width * f, s.height * f};
}
inline CGSize operator/(CGSize s, double f) {
    return {s.width / f, s.height / f};
}
inline CGPoint operator*(CGPoint p, double f) {
    return {p.x * f, p.y * f};
}
inline CGPoint operator/(CGPoint p, double f) {
    return {p.x / f, p.y / f};
}
inline CGPoint operator*(CGPoint p, CGSize s) {
    return {p.x * s.width, p.y * s.height};
}
inline CGPoint operator+(CGPoint p, CGSize s) {
    return {p.x + s.width, p.y + s.height};
}
inline CGPoint operator-(CGPoint p, CGSize s) {
    return {p.x - s.width, p.y - s.height};
}

// Texts in the platform's standard form, numbers as shortest round-trip decimals with at least
// one decimal: "(640.0, 480.0)", "(x, y, w, h)". Locale-free.
std::string describe(CGSize size);
std::string describe(CGPoint point);
std::string describe(const CGRect& rect);

} // namespace xq
