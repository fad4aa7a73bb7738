#pragma once

#include <QColor>
#include <QIcon>
#include <QString>
#include <QStringList>

// Symbol icons by their system symbol names ("magnifyingglass", "eye.slash", ...). Each name maps
// to a symbolic icon of the installed theme where the theme has a fitting one, and to our own
// drawing otherwise. Icons are drawn as one-colour glyphs: in the widget's text colour, or in a
// given tint.
class XQSymbol {
public:
    // Never null for a registered name; an unknown name gives a visible placeholder glyph.
    static QIcon icon(const QString& name);
    static QIcon icon(const QString& name, const QColor& tint);

    static bool isRegistered(const QString& name);
    // Every registered name, in registry order.
    static QStringList names();
    // The theme icon a name maps to, or an empty text when we draw it ourselves.
    static QString themeIconName(const QString& name);
    // Whether the icon comes from the installed theme right now (false: our drawing stands in).
    static bool usesThemeIcon(const QString& name);
    // Points Qt at the installed icon themes and picks Adwaita unless a theme is set already.
    static void useIconTheme();
};
