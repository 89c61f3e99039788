// The controls of a calculator page as its behaviour sees them: what they
// hold, whether they are enabled, and what writing into them does. The
// window shows them; the models change them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vennaro {

// A whole number in any length, saturated to the int range (a number past
// it is still a number, out of every range); nothing for other text.
std::optional<int> parseWholeNumber(std::string_view text);

// A whole-number spin box: it takes any text the user types; text that is
// not a whole number reads as the minimum; a value written is clamped into
// the range and counts as a change only when the shown text changes.
class SpinControl {
public:
    SpinControl(int minimum, int maximum, int value, bool wraps = false);

    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }
    bool wraps() const { return wraps_; }
    const std::string& text() const { return text_; }
    int value() const;
    bool inRange() const;

    // The user's edit; true when the text changed.
    bool setText(std::string_view text);
    // A value written from code; true when the shown text changed, which
    // runs the control's change handler.
    bool write(long long value);

    bool enabled = true;
    bool refused = false;  // shown in red

private:
    int minimum_, maximum_;
    bool wraps_;
    std::string text_;
};

// A drop-down list without typing.
struct ListControl {
    std::vector<std::string> items;
    int index = -1;
    bool enabled = true;

    std::string text() const;
    void clear();
    void load(std::span<const std::string_view> entries, int defaultIndex);
    // As setting a list's index from code: one outside the list selects nothing.
    void select(int i);
};

// A radio button, check box or small button.
struct Toggle {
    bool checked = false;
    bool enabled = true;
    bool visible = true;
};

// A label whose text (and hint) a page changes.
struct Caption {
    std::string text;
    std::string hint;
    bool enabled = true;
};

// Checks `button` and unchecks its partner: true when it was unchecked,
// which runs its handler (a radio button's runs only when it becomes checked).
bool select(Toggle& button, Toggle& partner);

// A typed custom audio bitrate: in range, its byte rate goes to `rate` and
// the box is plain; out of range, the box turns red and `rate` stays.
void takeCustomBitrate(SpinControl& box, std::int32_t& rate);

// The two flags both calculator pages read and write.
struct SharedFlags {
    // Set: 1 kbit of video is 1000 bits (DivX 4.xx); clear: 1024 bits (DivX 3.xx).
    bool divx4 = false;
    // The audio rate comes from a typed custom bitrate.
    bool customAudio = false;
};

// A file the user chose: its name as the file system has it (bytes), as it
// is shown, and its size when it can be measured.
struct ChosenFile {
    std::string path;         // bytes
    std::string folder;       // bytes, with a trailing separator
    std::string displayPath;  // UTF-8
    std::string displayName;  // UTF-8, without the folder
    std::optional<std::uint64_t> size;
};

struct FileRequest {
    std::string title;
    std::string filter;  // "Text|*.ext|Text|*.*" pairs
    int filterIndex = 1;
    std::string initialDir;  // bytes
};

// The modal questions a page's behaviour asks, answered by the window (a
// message box, a file dialog) or by vennaro-calc (its options).
class Asker {
public:
    virtual ~Asker() = default;
    virtual void warning(std::string_view text) = 0;
    // Nothing when the user cancelled.
    virtual std::optional<ChosenFile> openFile(const FileRequest& request) = 0;
};

}  // namespace vennaro
