// The picture CopyMap puts on the clipboard: the view's places, shapes, the calculated route and
// the pushpins, drawn into a plain pixel buffer.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gdi/gdi.h"
#include "platform/mappoint/objects.h"

namespace mappoint {

namespace {

constexpr uint32_t kBackground = 0xE8F0E0;  // RGB(232, 240, 224)
constexpr uint32_t kPlace = 0x909090;
constexpr uint32_t kRoute = 0x0000FF;
constexpr uint32_t kPin = 0xFF0000;
constexpr uint32_t kLabel = 0x202020;

// Text drawn onto the picture through the drawing layer (DejaVu Sans by FreeType): the balloons
// and labels are measured first, their boxes drawn, then their texts written over the whole
// picture at once.
class TextLayer {
  public:
    TextLayer() {
        dc_ = win::CreateCompatibleDC(0);
        win::LOGFONT lf;
        lf.lfHeight = -11;
        win::SetFaceName(&lf, "Arial");
        font_ = win::CreateFontIndirect(&lf);
        oldFont_ = win::SelectObject(dc_, font_);
    }
    ~TextLayer() {
        win::SelectObject(dc_, oldFont_);
        win::DeleteObject(font_);
        win::DeleteDC(dc_);
    }
    TextLayer(const TextLayer&) = delete;
    TextLayer& operator=(const TextLayer&) = delete;

    // Width and height of a text in pixels.
    std::pair<int, int> Measure(const std::string& text) const {
        win::SIZE size{};
        win::GetTextExtentPoint32(dc_, text.c_str(), static_cast<int>(text.size()), &size);
        return {size.cx, size.cy};
    }
    void Add(int x, int y, std::string text) { texts_.push_back({x, y, std::move(text)}); }

    // Writes the texts into the picture.
    void Draw(sys::Bitmap& b) {
        if (texts_.empty()) return;
        win::BITMAPINFO info;
        info.bmiHeader.biWidth = b.width;
        info.bmiHeader.biHeight = -b.height;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        win::HBITMAP dib = win::CreateDIBSection(dc_, &info, win::DIB_RGB_COLORS, &bits, 0, 0);
        if (!dib || !bits) return;
        const size_t bytes = b.pixels.size() * sizeof(uint32_t);
        std::memcpy(bits, b.pixels.data(), bytes);
        win::HGDIOBJ old = win::SelectObject(dc_, dib);
        win::SetBkMode(dc_, win::TRANSPARENT);
        win::SetTextColor(dc_, win::RGB(kLabel >> 16, (kLabel >> 8) & 0xFF, kLabel & 0xFF));
        for (const auto& t : texts_)
            win::TextOut(dc_, t.x, t.y, t.text.c_str(), static_cast<int>(t.text.size()));
        std::memcpy(b.pixels.data(), bits, bytes);
        win::SelectObject(dc_, old);
        win::DeleteObject(dib);
    }

  private:
    struct Text {
        int x, y;
        std::string text;
    };
    win::HDC dc_ = 0;
    win::HFONT font_ = 0;
    win::HGDIOBJ oldFont_ = 0;
    std::vector<Text> texts_;
};

// An OLE colour (0x00BBGGRR) as a pixel (0x00RRGGBB).
uint32_t Pixel(int32_t ole) {
    uint32_t c = static_cast<uint32_t>(ole);
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

struct Canvas {
    sys::Bitmap& b;
    void Set(int x, int y, uint32_t c) {
        if (x >= 0 && y >= 0 && x < b.width && y < b.height)
            b.pixels[static_cast<size_t>(y) * static_cast<size_t>(b.width) +
                     static_cast<size_t>(x)] = c;
    }
    void Dot(double x, double y, int size, uint32_t c) {
        int x0 = static_cast<int>(std::lround(x)) - size / 2,
            y0 = static_cast<int>(std::lround(y)) - size / 2;
        for (int j = 0; j < size; ++j)
            for (int i = 0; i < size; ++i) Set(x0 + i, y0 + j, c);
    }
    void Line(double x0, double y0, double x1, double y1, int width, uint32_t c) {
        double len = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
        // Off-screen ends are clipped to a generous box first, so a far point costs nothing.
        if (len > 4 * (b.width + b.height)) {
            double lim = 2.0 * (b.width + b.height);
            auto clip = [&](double& x, double& y, double ox, double oy) {
                double f = 1;
                if (std::abs(x) > lim)
                    f = std::min(f, (lim - std::abs(ox)) / std::max(1e-9, std::abs(x - ox)));
                if (std::abs(y) > lim)
                    f = std::min(f, (lim - std::abs(oy)) / std::max(1e-9, std::abs(y - oy)));
                f = std::clamp(f, 0.0, 1.0);
                x = ox + (x - ox) * f;
                y = oy + (y - oy) * f;
            };
            clip(x1, y1, x0, y0);
            clip(x0, y0, x1, y1);
            len = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
        }
        int steps = std::max(1, static_cast<int>(std::ceil(len)));
        for (int s = 0; s <= steps; ++s) {
            double f = static_cast<double>(s) / steps;
            Dot(x0 + (x1 - x0) * f, y0 + (y1 - y0) * f, width, c);
        }
    }
    // Even-odd scanline fill of a polygon in pixels.
    void Fill(const std::vector<std::pair<double, double>>& poly, uint32_t c) {
        if (poly.size() < 3) return;
        double top = poly[0].second, bottom = poly[0].second;
        for (auto& p : poly) top = std::min(top, p.second), bottom = std::max(bottom, p.second);
        int y0 = std::max(0, static_cast<int>(std::floor(top)));
        int y1 = std::min(b.height - 1, static_cast<int>(std::ceil(bottom)));
        std::vector<double> xs;
        for (int y = y0; y <= y1; ++y) {
            double sy = y + 0.5;
            xs.clear();
            for (size_t i = 0; i < poly.size(); ++i) {
                auto [ax, ay] = poly[i];
                auto [bx, by] = poly[(i + 1) % poly.size()];
                if ((ay <= sy) != (by <= sy)) xs.push_back(ax + (sy - ay) * (bx - ax) / (by - ay));
            }
            std::sort(xs.begin(), xs.end());
            for (size_t i = 0; i + 1 < xs.size(); i += 2) {
                int xa = std::max(0, static_cast<int>(std::ceil(xs[i] - 0.5)));
                int xb = std::min(b.width - 1, static_cast<int>(std::floor(xs[i + 1] - 0.5)));
                for (int x = xa; x <= xb; ++x) Set(x, y, c);
            }
        }
    }
};

constexpr int kRouteWidth = 3;
constexpr int kPlate = 2;  // pixels of plate around a label's text

struct Box {
    int x0, y0, x1, y1;  // x1 and y1 past the last pixel
    bool Meets(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

struct Segment {
    double x0, y0, x1, y1;
    // How long a stretch of the segment lies inside a box (Liang-Barsky clipping), in pixels.
    double LengthIn(const Box& b) const {
        double t0 = 0, t1 = 1;
        const double dx = x1 - x0, dy = y1 - y0;
        auto clip = [&](double p, double q) {
            if (p == 0) return q >= 0;
            const double t = q / p;
            if (p < 0) {
                if (t > t1) return false;
                t0 = std::max(t0, t);
            } else {
                if (t < t0) return false;
                t1 = std::min(t1, t);
            }
            return true;
        };
        if (!(clip(-dx, x0 - b.x0) && clip(dx, b.x1 - x0) && clip(-dy, y0 - b.y0) &&
              clip(dy, b.y1 - y0)))
            return 0;
        // A point of a leg (a stop on the box's edge) still counts: the plate would cover it.
        return std::max(t1 - t0, 0.0) * std::hypot(dx, dy) + 1;
    }
};

// Where a stop's label of w x h pixels goes: inside the picture, on a side of the stop at (x, y)
// where its plate hides no leg of the route and meets no label placed before it, nearest the
// stop and right of it where several sides suit; where every side hides some leg, the one that
// hides the least.
Box PlaceLabel(int x, int y, int w, int h, int width, int height, const std::vector<Segment>& route,
               const std::vector<Box>& taken) {
    const int margin = kPlate + 1;
    // The plate with room for half the line's width.
    const int reach = kPlate + kRouteWidth / 2 + 1;
    Box best{};
    double bestCost = 0;
    bool first = true;
    for (int gap : {5, 12, 20, 30, 45}) {  // between the stop and its label
        const int beside[][2] = {{x + gap, y - h / 2},       {x - gap - w, y - h / 2},
                                 {x + gap, y - gap - h},     {x + gap, y + gap},
                                 {x - gap - w, y - gap - h}, {x - gap - w, y + gap},
                                 {x - w / 2, y - gap - h},   {x - w / 2, y + gap}};
        for (size_t k = 0; k < std::size(beside); ++k) {
            // Inside the picture (a label wider than it starts at its left edge).
            const int bx = std::max(margin, std::min(beside[k][0], width - margin - w));
            const int by = std::max(margin, std::min(beside[k][1], height - margin - h));
            const Box box{bx, by, bx + w, by + h};
            const Box clear{box.x0 - reach, box.y0 - reach, box.x1 + reach, box.y1 + reach};
            double hidden = 0;
            for (const Segment& s : route) hidden += s.LengthIn(clear);
            double cost = hidden * 1000 + std::abs(bx - beside[k][0]) +
                          std::abs(by - beside[k][1]) + gap + static_cast<double>(k) / 100;
            for (const Box& t : taken) cost += clear.Meets(t) ? 1e7 : 0;
            if (first || cost < bestCost) {
                best = box;
                bestCost = cost;
                first = false;
            }
        }
    }
    return best;
}

}  // namespace

sys::Bitmap RenderMap(const MapCore& map) {
    sys::Bitmap bmp;
    bmp.width = std::max(1, map.width);
    bmp.height = std::max(1, map.height);
    bmp.pixels.assign(static_cast<size_t>(bmp.width) * static_cast<size_t>(bmp.height),
                      kBackground);
    Canvas cv{bmp};
    const Gazetteer& g = *map.app->gazetteer;

    auto [latTop, lonLeft] = map.FromPixel(0, 0);
    auto [latBottom, lonRight] = map.FromPixel(bmp.width, bmp.height);
    if (lonLeft <= lonRight)
        for (int r : g.PlacesIn(latBottom, lonLeft, latTop, lonRight, 20000)) {
            const PlaceView p = g.PlaceAt(r);
            if (!Gazetteer::InEdition(p.country, map.app->edition)) continue;
            auto [x, y] = map.ToPixel(p.lat, p.lon);
            cv.Dot(x, y, 1, kPlace);
        }

    auto drawShape = [&](const Shape& s) {
        std::vector<std::pair<double, double>> poly;
        for (auto [lat, lon] : s.ring) poly.push_back(map.ToPixel(lat, lon));
        if (s.fillVisible) cv.Fill(poly, Pixel(s.fillColor));
        int w = std::max(1, static_cast<int>(std::lround(s.lineWeight)));
        for (size_t i = 0; i < poly.size(); ++i) {
            auto [ax, ay] = poly[i];
            auto [bx, by] = poly[(i + 1) % poly.size()];
            cv.Line(ax, ay, bx, by, w, Pixel(s.lineColor));
        }
    };
    // Shapes sent behind the roads first.
    for (const auto& s : map.shapes)
        if (s->zOrder == 5) drawShape(*s);
    TextLayer text;
    if (map.route && map.route->result) {
        const auto& wps = map.route->waypoints;
        std::vector<Segment> route;
        for (size_t i = 0; i + 1 < wps.size(); ++i) {
            auto [ax, ay] = map.ToPixel(wps[i]->location->lat, wps[i]->location->lon);
            auto [bx, by] = map.ToPixel(wps[i + 1]->location->lat, wps[i + 1]->location->lon);
            cv.Line(ax, ay, bx, by, kRouteWidth, kRoute);
            route.push_back({ax, ay, bx, by});
        }
        // Each stop in the picture labelled with its name, beside its point where the label
        // stays inside the picture and clear of the route and of the labels before it, on a
        // plate of the background that keeps the line from running through it.
        std::vector<Box> taken;
        for (const auto& w : wps) {
            auto [x, y] = map.ToPixel(w->location->lat, w->location->lon);
            if (x < 0 || y < 0 || x >= bmp.width || y >= bmp.height) continue;
            auto [tw, th] = text.Measure(w->name);
            const Box label =
                PlaceLabel(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)), tw,
                           th, bmp.width, bmp.height, route, taken);
            taken.push_back(label);
            for (int j = label.y0 - kPlate; j < label.y1 + kPlate; ++j)
                for (int i = label.x0 - kPlate; i < label.x1 + kPlate; ++i)
                    cv.Set(i, j, kBackground);
            text.Add(label.x0, label.y0, w->name);
        }
    }
    for (const auto& s : map.shapes)
        if (s->zOrder != 5) drawShape(*s);
    for (const auto& pin : map.pins) {
        auto [x, y] = map.ToPixel(pin->location->lat, pin->location->lon);
        if (pin->balloonState == 1 && std::abs(x) < 4 * bmp.width && std::abs(y) < 4 * bmp.height) {
            // A balloon above and right of the marker, holding the name.
            auto [tw, th] = text.Measure(pin->name);
            int w = tw + 8, h = th + 4;
            int bx = static_cast<int>(std::lround(x)) + 6,
                by = static_cast<int>(std::lround(y)) - 6 - h;
            for (int j = 0; j < h; ++j)
                for (int i = 0; i < w; ++i)
                    cv.Set(bx + i, by + j,
                           i == 0 || j == 0 || i == w - 1 || j == h - 1 ? 0 : 0xFFFFFF);
            text.Add(bx + 4, by + 2, pin->name);
        }
        cv.Dot(x, y, 7, kPin);
    }
    text.Draw(bmp);
    return bmp;
}

}  // namespace mappoint
