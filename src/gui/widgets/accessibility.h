// What a screen reader reads of our own widgets: the figures and report
// lines themselves, spin boxes with their value and range, lists named by
// their purpose with the chosen entry as value, the window as a frame, the
// link as a link.
#pragma once

class QString;
class QVariant;
class QWidget;

// A widget property: true on a label that only holds space, which a screen
// reader then skips.
inline constexpr const char* kOnlySpace = "onlySpace";

// Once per process, before the window is built.
void installAccessibleInterfaces();

// Tells a screen reader that `widget`'s text or value changed.
void announceTextChange(QWidget* widget, const QString& before, const QString& after);
void announceValueChange(QWidget* widget, const QVariant& value);

// Announces every change of choice in the lists under `root`.
void announceListChanges(QWidget* root);

// A label whose new text is news, wherever the focus is: a screen reader
// hears it as a notification when announceNotification is called.
inline constexpr const char* kNotification = "notification";
void markAsNotification(QWidget* label);
void announceNotification(QWidget* label);
