#include "gui/widgets/colours.h"

#include <cmath>

namespace colours {

namespace {

double linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

// The same hue and saturation at lightness `l`.
QColor atLightness(const QColor& c, double l)
{
    float h = 0, s = 0, unused = 0, a = 1;
    c.getHslF(&h, &s, &unused, &a);
    return QColor::fromHslF(h, s, static_cast<float>(l), a);
}

// Moves `text`'s lightness toward `lightest` (1) or `darkest` (0) by halves
// until it reaches `ratio` on `background`, keeping as much of it as it can.
QColor towards(const QColor& text, const QColor& background, double ratio, double end)
{
    float h = 0, s = 0, l = 0, a = 1;
    text.getHslF(&h, &s, &l, &a);
    double from = l, to = end;
    if (contrastRatio(atLightness(text, to), background) < ratio)
        return atLightness(text, to);  // as far as it goes
    for (int i = 0; i < 24; ++i) {
        const double mid = (from + to) / 2;
        if (contrastRatio(atLightness(text, mid), background) >= ratio)
            to = mid;
        else
            from = mid;
    }
    return atLightness(text, to);
}

}  // namespace

double relativeLuminance(const QColor& c)
{
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readable(const QColor& text, const QColor& background, double ratio)
{
    if (contrastRatio(text, background) >= ratio)
        return text;
    // Toward the end with more room: black on a light background, white on a dark one.
    const bool darker = contrastRatio(Qt::black, background) >= contrastRatio(Qt::white, background);
    return towards(text, background, ratio, darker ? 0.0 : 1.0);
}

QColor resultFigure(const QPalette& p)
{
    return readable(kTeal, p.color(QPalette::Window), kLargeText);
}

QColor refusedFigure(const QPalette& p)
{
    return readable(QColor(Qt::red), p.color(QPalette::Window), kLargeText);
}

QColor refusedText(const QPalette& p)
{
    return readable(QColor(Qt::red), p.color(QPalette::Base), kNormalText);
}

QPalette withRefusedText(QPalette editor, const QPalette& own, bool refused)
{
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        QPalette p = own;
        p.setCurrentColorGroup(group);
        editor.setColor(group, QPalette::Text, refused ? refusedText(p) : p.color(group, QPalette::Text));
    }
    editor.setColor(QPalette::Disabled, QPalette::Text, own.color(QPalette::Disabled, QPalette::Text));
    return editor;
}

QColor note(const QPalette& p)
{
    return readable(QColor(128, 128, 128), p.color(QPalette::Window), kNormalText);
}

QColor link(const QPalette& p)
{
    return readable(p.color(QPalette::Link), p.color(QPalette::Window), kNormalText);
}

SideBar sideBar(const QPalette& p)
{
    // Every side-bar button asks on every paint; the palette rarely changes.
    static qint64 lastKey = -1;
    static SideBar last;
    if (p.cacheKey() == lastKey)
        return last;
    lastKey = p.cacheKey();
    SideBar s;
    s.background = p.color(QPalette::Dark);
    s.caption = p.color(QPalette::Base);
    // Captions in the window colour on the shadow grey. Where the two are
    // too close, whichever needs the smaller change moves: on a light
    // desktop the grey darkens under white captions, on a dark one the
    // captions lighten on the dark grey. The captions are small and
    // smoothed, so their letters never reach their full colour on a
    // screen: they aim higher, for 4.5:1 as drawn.
    if (contrastRatio(s.caption, s.background) < kSmallCaption) {
        const QColor caption = readable(s.caption, s.background, kSmallCaption);
        const QColor background = readable(s.background, s.caption, kSmallCaption);
        const auto change = [](const QColor& a, const QColor& b) {
            return std::abs(a.lightnessF() - b.lightnessF());
        };
        if (contrastRatio(background, s.caption) >= kSmallCaption &&
            (change(background, s.background) < change(caption, s.caption) ||
             contrastRatio(caption, s.background) < kSmallCaption))
            s.background = background;
        else
            s.caption = caption;
    }
    s.hover = readable(p.color(QPalette::Highlight).lighter(160), s.background, kSmallCaption);
    s.section = readable(p.color(QPalette::ButtonText), p.color(QPalette::Button), kNormalText);
    s.sectionHover = readable(p.color(QPalette::Highlight), p.color(QPalette::Button), kNormalText);
    // The desktop's highlight, as far from the bar as a mark must be (a
    // little farther, so the screen's whole channel values still reach it).
    s.focus = readable(p.color(QPalette::Highlight), s.background, kMark * 1.05);
    s.sectionFocus = readable(p.color(QPalette::Highlight), p.color(QPalette::Button), kMark * 1.05);
    last = s;
    return s;
}

}  // namespace colours
