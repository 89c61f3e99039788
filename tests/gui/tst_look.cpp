// The look as the program sets it up: every text readable (WCAG 2.1 AA) in
// the light palette and in a dark one, and the window as large as before
// with the default desktop font.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStyleFactory>
#include <QStyleOptionButton>

#include <memory>

#include "gui/app/look.h"
#include "gui/pages/encodepage.h"
#include "gui/pages/tracksdialog.h"
#include "gui/widgets/colours.h"
#include "gui/widgets/scale.h"
#include "harness.h"

namespace {

// Fusion's own light palette.
QPalette lightPalette()
{
    // The factory hands over a new style that the caller owns. The palette is returned by value,
    // so it stays valid after the style is deleted here.
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    return fusion->standardPalette();
}

// A dark desktop as Fusion draws one.
QPalette darkPalette()
{
    QPalette p;
    const QColor window(53, 53, 53), base(42, 42, 42), disabled(127, 127, 127);
    // setColor() without a group sets the role for the active, inactive and disabled groups alike.
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(66, 66, 66));
    p.setColor(QPalette::ToolTipBase, QColor(60, 60, 60));
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Link, QColor(42, 130, 218));
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::Light, QColor(79, 79, 79));
    p.setColor(QPalette::Midlight, QColor(66, 66, 66));
    p.setColor(QPalette::Mid, QColor(44, 44, 44));
    p.setColor(QPalette::Dark, QColor(35, 35, 35));
    p.setColor(QPalette::Shadow, QColor(20, 20, 20));
    // This has to follow the calls above, which also wrote white into the disabled group. Run
    // earlier, the grey would be overwritten and disabled text would look like enabled text.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    return p;
}

// One measurement to make: `what` names the widget in a failure message, and `needed` is the
// lowest contrast ratio allowed for `ink` on `background`. The limit travels with each text
// because large figures are held to a different one than normal text.
struct Text {
    QString what;
    QColor ink, background;
    double needed;
};

// Every text on screen with the colours its widget draws it in.
QList<Text> textsOnScreen(QWidget* root)
{
    // Colours are taken from palettes and the widgets' own accessors, not from pixels; drawnInk()
    // covers what is really painted. The special labels are tested before plain QLabel, which
    // would otherwise claim any that derive from it and report the ordinary window text colour. A
    // widget type without a branch adds nothing.
    QList<Text> texts;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // isVisible() is also false for a child of a hidden page, so a caller must bring up each
        // page before asking for its texts.
        if (!w->isVisible() || !w->isEnabled())
            continue;  // disabled controls are exempt
        const QPalette& p = w->palette();
        const QString name = w->metaObject()->className() + QStringLiteral(" ") + w->objectName();
        const QColor window = p.color(QPalette::Window);
        if (auto* r = qobject_cast<ResultLabel*>(w))
            texts << Text{name, r->figureColour(), window, colours::kLargeText};
        else if (auto* m = qobject_cast<Memo*>(w))
            texts << Text{name, m->textColour(), window, colours::kNormalText};
        else if (qobject_cast<LinkLabel*>(w))
            texts << Text{name, colours::link(p), window, colours::kNormalText};
        else if (auto* l = qobject_cast<QLabel*>(w); l && !l->text().isEmpty())
            texts << Text{name, p.color(QPalette::WindowText), window, colours::kNormalText};
        else if (qobject_cast<ElidedLabel*>(w) || qobject_cast<QRadioButton*>(w) || qobject_cast<QCheckBox*>(w) ||
                 qobject_cast<QGroupBox*>(w))
            texts << Text{name, p.color(QPalette::WindowText), window, colours::kNormalText};
        else if (qobject_cast<QComboBox*>(w))
            texts << Text{name, p.color(QPalette::ButtonText), p.color(QPalette::Button), colours::kNormalText};
        else if (auto* s = qobject_cast<WholeNumberSpinBox*>(w))
            texts << Text{name, s->editor()->palette().color(QPalette::Active, QPalette::Text), p.color(QPalette::Base),
                          colours::kNormalText};
        else if (auto* t = qobject_cast<QPlainTextEdit*>(w))
            texts << Text{name, t->palette().color(QPalette::Text), t->palette().color(QPalette::Base),
                          colours::kNormalText};
        else if (auto* b = qobject_cast<SideBarButton*>(w)) {
            // A checkable button is an item, drawn on the bar's background; the others are section
            // headings, drawn on the palette's button face. Each gives two entries, at rest and
            // under the mouse, since the hover colour has to be readable as well.
            const colours::SideBar c = colours::sideBar(p);
            const bool item = b->isCheckable();
            texts << Text{name, item ? c.caption : c.section, item ? c.background : p.color(QPalette::Button),
                          colours::kNormalText};
            texts << Text{name + " (under the mouse)", item ? c.hover : c.sectionHover,
                          item ? c.background : p.color(QPalette::Button), colours::kNormalText};
        }
    }
    return texts;
}

// The colour farthest from `background` among the pixels of `area`, as drawn.
QColor drawnInk(QWidget* w, const QRect& area, const QColor& background)
{
    // The area is in the coordinates of `w`, and the grab includes its children. Every pixel
    // counts, so callers must trim away frames, icons and check marks that could pass for text.
    // The loops use the image's own size, which can exceed the area's on a high-density screen.
    const QImage image = w->grab(area).toImage();
    QColor best = background;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Contrast works in both directions, so this finds light text on dark as well as dark
            // on light. `best` starts as the background itself: an area with nothing drawn in it
            // returns the background, a ratio of 1:1, and so fails any minimum.
            if (colours::contrastRatio(c, background) > colours::contrastRatio(best, background))
                best = c;
        }
    return best;
}

}  // namespace

// The tests share one QApplication, and with it the palette and the scale that applyLook() sets
// up. Each test that draws in a palette sets its own before building a Harness and puts the light
// one back at the end. Palette figures are checked first through textsOnScreen(); the later tests
// measure the painted pixels with drawnInk().
class LookTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // As the program starts: the default desktop font, then its look.
        applyLook(*qApp);
    }

    void theDefaultFontKeepsTheLayoutPixelForPixel()
    {
        // At a factor of 1.0 the sizes can be written as plain numbers. Not passing them through
        // scale::px() means that a fault in the scaling can't cancel itself out on both sides of
        // the comparison.
        QCOMPARE(scale::factor(), 1.0);
        Harness h;
        h.start();
        QCOMPARE(h.form->size(), QSize(540, 347));
        QCOMPARE(h.bitrate().GroupBox4->geometry(), QRect(232, 208, 217, 73));
        QCOMPARE(h.form->sbrMain->geometry(), QRect(0, 0, 81, 347));
    }

    void everyTextIsReadable_data()
    {
        // The column name must match the variable in QFETCH, here `palette`. The other drawing
        // tests forward their _data functions to this one, so a row added here runs in all of
        // them.
        QTest::addColumn<QPalette>("palette");
        QTest::newRow("light") << lightPalette();
        QTest::newRow("dark") << darkPalette();
    }

    void everyTextIsReadable()
    {
        QFETCH(QPalette, palette);
        // Set before the Harness exists, so that the form is built under the palette being tested.
        QApplication::setPalette(palette);
        Harness h;
        h.start();
        BitratePage& b = h.bitrate();
        // The red states too: a refused custom bitrate, audio larger than the target.
        b.RadioButton6->click();
        // 448 goes in first as an ordinary value, then 500, which the field must refuse. The
        // refused state has to be in place before the loop, because textsOnScreen() reads the
        // colours as they are at that moment.
        typeOver(b.AudioBitrateEdit, "448");
        typeOver(b.AudioBitrateEdit, "500");
        QVERIFY(b.AudioBitrateEdit->isRefused());
        // At 448 kbit/s, 400 minutes (24,000 s) of audio alone come to 448,000 / 8 x 24,000 =
        // 1,344,000,000 bytes, which leaves nothing for the video, so the figure turns to its
        // refused state.
        typeOver(b.MinutesEdit, "400");
        QVERIFY(b.KbpsLabel->isRefused());

        int checked = 0;
        for (const char* item : {"BitrateItem", "DiskSpaceItem", "EncodeItem", "InfoSection", "AboutItem"}) {
            h.clickSideBar(item);
            for (const Text& t : textsOnScreen(h.form.get())) {
                const double ratio = colours::contrastRatio(t.ink, t.background);
                // The limit is the text's own, so the large result figure and the normal text go
                // through the same check.
                QVERIFY2(ratio >= t.needed, qPrintable(QStringLiteral("%1: %2 on %3 is %4:1")
                                                           .arg(t.what, t.ink.name(), t.background.name())
                                                           .arg(ratio, 0, 'f', 2)));
                ++checked;
            }
        }
        // Guards against passing with nothing measured, for instance if the pages stayed hidden or
        // the casts stopped matching. Texts that are visible on several pages count once for each.
        QVERIFY(checked > 60);

        // What is drawn is what was measured (within what smoothing takes off
        // the edges of small letters): the figure and a side-bar caption.
        const auto drawnAsMeasured = [](const QColor& drawn, const QColor& measured, const QColor& background) {
            // Both ratios are taken against the same background. If the measured colour gives 5:1,
            // the drawn one must reach at least 4.5:1.
            return colours::contrastRatio(drawn, background) >= 0.9 * colours::contrastRatio(measured, background);
        };
        // The loop ended on the About page, so the Calculate section is opened again before its
        // figure and its items are grabbed.
        h.clickSideBar("CalculateSection");
        const QColor window = palette.color(QPalette::Window);
        const QColor figure = drawnInk(b.KbpsLabel, b.KbpsLabel->rect(), window);
        QVERIFY2(drawnAsMeasured(figure, b.KbpsLabel->figureColour(), window), qPrintable(figure.name()));
        QWidget* item = h.find<QWidget>("DiskSpaceItem");
        const colours::SideBar c = colours::sideBar(palette);
        QWidget* bar = h.form->sbrMain;
        // A point two pixels in from the left, halfway down, where the bar should show its bare
        // background. rgb() reduces both colours to 8-bit channels, so a difference in how QColor
        // stores them doesn't matter.
        QCOMPARE(bar->grab().toImage().pixelColor(2, bar->height() / 2).rgb(), c.background.rgb());
        // Skips the top 40 pixels of the item, so that only the strip with the caption is
        // searched. The rectangle is in the bar's coordinates because the bar is grabbed, not the
        // item: that way the caption is seen over the background the bar paints.
        const QRect captionArea(item->x(), item->y() + 40, item->width(), item->height() - 40);
        const QColor caption = drawnInk(bar, captionArea, c.background);
        QVERIFY2(drawnAsMeasured(caption, c.caption, c.background), qPrintable(caption.name()));
        QApplication::setPalette(lightPalette());
    }

    // Measured on a grab of the real widgets, as a screenshot shows them:
    // smoothed small letters never reach their full colour, so the colours
    // leave room for it. Every side-bar caption, chosen or not, and the
    // film field's placeholder reach 4.5:1 with a margin.
    void drawnCaptionsAndHintsAreReadable_data() { everyTextIsReadable_data(); }
    void drawnCaptionsAndHintsAreReadable()
    {
        QFETCH(QPalette, palette);
        QApplication::setPalette(palette);
        Harness h;
        h.start();
        // The margin is 5 per cent: for 4.5:1 the drawn pixels must reach 4.725:1.
        const double needed = colours::kNormalText * 1.05;
        const colours::SideBar c = colours::sideBar(palette);
        QWidget* bar = h.form->sbrMain;
        // With these two choices BitrateItem and EncodeItem are each measured both chosen and not
        // chosen, while DiskSpaceItem is measured twice as not chosen.
        for (const char* chosen : {"BitrateItem", "EncodeItem"}) {
            h.clickSideBar(chosen);
            for (const char* name : {"BitrateItem", "DiskSpaceItem", "EncodeItem"}) {
                QWidget* item = h.find<QWidget>(name);
                const QRect captionArea(item->x(), item->y() + 40, item->width(), item->height() - 40);
                const QColor ink = drawnInk(bar, captionArea, c.background);
                const double ratio = colours::contrastRatio(ink, c.background);
                QVERIFY2(ratio >= needed, qPrintable(QStringLiteral("%1 (%2 chosen): %3 on %4 is %5:1")
                                                         .arg(name, chosen, ink.name(), c.background.name())
                                                         .arg(ratio, 0, 'f', 2)));
            }
        }
        for (const char* name : {"CalculateSection", "InfoSection"}) {
            QWidget* section = h.find<QWidget>(name);
            const QColor back = palette.color(QPalette::Button);
            // Two pixels are cut from every side so that the button's frame isn't taken for its
            // caption. The section paints its own face, so it can be grabbed by itself.
            const QColor ink = drawnInk(section, section->rect().adjusted(2, 2, -2, -2), back);
            QVERIFY2(colours::contrastRatio(ink, back) >= needed, name);
        }
        h.clickSideBar("EncodeItem");
        QLineEdit* field = h.form->encodePage->SourceEdit;
        // A placeholder is drawn only while the field is empty; with text in it, the measurement
        // below would be of the text instead.
        QVERIFY(field->text().isEmpty());
        const QColor base = field->palette().color(QPalette::Base);
        // The inset of three pixels keeps the field's frame out of the search, as its lines could
        // contrast more than the hint.
        const QColor hint = drawnInk(field, field->rect().adjusted(3, 3, -3, -3), base);
        const double ratio = colours::contrastRatio(hint, base);
        QVERIFY2(ratio >= needed, qPrintable(QStringLiteral("the placeholder: %1 on %2 is %3:1")
                                                 .arg(hint.name(), base.name())
                                                 .arg(ratio, 0, 'f', 2)));
        QApplication::setPalette(lightPalette());
    }

    // The keyboard focus on the side bar, as drawn: a mark at least 3:1
    // against the bar around it (an item's grey, a caption's face), where
    // nothing is drawn without the focus.
    void sideBarFocusIsMarked_data() { everyTextIsReadable_data(); }
    void sideBarFocusIsMarked()
    {
        QFETCH(QPalette, palette);
        QApplication::setPalette(palette);
        Harness h;
        h.start();
        // A widget has the keyboard focus only while its window is active, so without this the
        // hasFocus() check below could not hold.
        h.activate();
        const colours::SideBar c = colours::sideBar(palette);
        QWidget* bar = h.form->sbrMain;
        // Each entry is paired with the colour that surrounds its focus mark: items lie on the
        // bar's background, section headings on the button face.
        const struct {
            const char* name;
            QColor around;
        } cases[] = {
            {"BitrateItem", c.background},  // the chosen item, in its sunken frame
            {"EncodeItem", c.background},
            {"CalculateSection", palette.color(QPalette::Button)},
            {"InfoSection", palette.color(QPalette::Button)},
        };
        for (const auto& k : cases) {
            QWidget* w = h.find<QWidget>(k.name);
            // Along the left edge and the top, inside the bar's own border.
            const QRect left(w->x() + 1, w->y() + 1, 4, w->height() - 2);
            // Both strips start one pixel inside the widget and are in the bar's coordinates,
            // because drawnInk() is given the bar.
            const QRect top(w->x() + 1, w->y() + 1, w->width() - 2, 3);
            // The focus goes elsewhere first, which also takes it off the entry of the previous
            // round. The strips are measured without the mark before they are measured with it.
            h.bitrate().MinutesEdit->setFocus(Qt::TabFocusReason);
            // Bare background gives 1.0. The limit of 1.2 lets faint shading pass but not a
            // visible line, so the mark found below can only come from the focus.
            QVERIFY2(colours::contrastRatio(drawnInk(bar, left, k.around), k.around) < 1.2, k.name);
            // The reason given is the Tab key, as for someone moving by keyboard; a widget or
            // style may show its mark only then.
            w->setFocus(Qt::TabFocusReason);
            QVERIFY(w->hasFocus());
            // Each edge is judged separately, so a mark along only one of them is not enough.
            for (const QRect& edge : {left, top}) {
                const QColor mark = drawnInk(bar, edge, k.around);
                const double ratio = colours::contrastRatio(mark, k.around);
                QVERIFY2(ratio >= colours::kMark, qPrintable(QStringLiteral("%1: %2 on %3 is %4:1")
                                                                 .arg(k.name, mark.name(), k.around.name())
                                                                 .arg(ratio, 0, 'f', 2)));
            }
        }
        QApplication::setPalette(lightPalette());
    }

    // Every radio button and check box of the pages, as drawn: its outline
    // at least 3:1 against the window, chosen or not, light and dark.
    // What a list shows but does not let be chosen is still read: the
    // target list's group headings and a [Targets] line that was left out.
    void entriesThatCannotBeChosenAreRead_data() { everyTextIsReadable_data(); }
    // The palette's disabled grey would not do here: in the dark palette, 127 on a base of 42
    // comes to about 3.6:1, short of the 4.5:1 for normal text. The entries therefore need a
    // stronger colour than the one for disabled controls.
    void entriesThatCannotBeChosenAreRead()
    {
        QFETCH(QPalette, palette);
        QApplication::setPalette(palette);
        Harness h;
        // Written before start(), so the program finds it when it comes up. `lots` is no size and
        // must show up as a row that can't be chosen; `mail` is valid, and so must not appear
        // among the rows read below.
        h.writeIni("[Targets]\nodd=lots\nmail=25MB\n");
        h.start();
        h.clickSideBar("EncodeItem");
        QComboBox* list = h.form->encodePage->TargetComboBox;
        QAbstractItemView* view = list->view();
        // As it opens under the user's click.
        list->showPopup();
        // The rows have their final places only once the popup is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(view->window()));
        const QColor base = view->palette().color(QPalette::Base);
        QStringList read;
        for (int row = 0; row < list->count(); ++row) {
            const QModelIndex index = list->model()->index(row, 0);
            // Rows that can be chosen are skipped; this test is about the disabled ones.
            if (list->model()->flags(index) & Qt::ItemIsEnabled)
                continue;
            // visualRect() answers in the viewport's coordinates, so the viewport is grabbed and
            // not the view.
            const QColor ink = drawnInk(view->viewport(), view->visualRect(index), base);
            const double ratio = colours::contrastRatio(ink, base);
            QVERIFY2(ratio >= colours::kNormalText, qPrintable(QStringLiteral("%1: %2 on %3 is %4:1")
                                                                   .arg(list->itemText(row), ink.name(), base.name())
                                                                   .arg(ratio, 0, 'f', 2)));
            read << list->itemText(row);
        }
        list->hidePopup();
        // The exact list proves that the loop measured every expected row, in order. If the rows
        // became selectable, the loop would skip them and only this line would notice.
        QCOMPARE(read, (QStringList{"Your own", "[Targets] odd: 'lots' is not a size (left out)", "CDs", "DVDs",
                                    "Blu-rays", "Files"}));
    }

    // The Tracks dialog's rows that cannot be ticked are greyed, yet read
    // at 4.5:1 as drawn, light and dark; so are its headings.
    void tracksThatCannotBeKeptAreRead_data() { everyTextIsReadable_data(); }
    void tracksThatCannotBeKeptAreRead()
    {
        QFETCH(QPalette, palette);
        QApplication::setPalette(palette);
        // Kept so that the guard below can put it back; the environment belongs to the whole
        // process, including the tests that follow.
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QByteArray(VENNARO_STANDIN_DIR) + ':' + path);
        qputenv("STANDIN_TRACKS", "pgs");
        // A failed check returns from the function at once. The guard runs on that way out too, so
        // neither the environment nor the palette leaks into the next test.
        const auto restore = qScopeGuard([&] {
            qputenv("PATH", path);
            qunsetenv("STANDIN_TRACKS");
            QApplication::setPalette(lightPalette());
        });
        Harness h;
        const QString film = h.sparseFile("film.mkv", 5'000'000);
        h.start();
        h.clickSideBar("EncodeItem");
        EncodePage& p = *h.form->encodePage;
        // The answer is queued before the click, because the click is what asks for the film.
        h.prompts.answers << film;
        p.SourceButton->click();
        // The button becomes available some time after the film is chosen. The macro keeps the
        // event loop running while it waits, for up to 30 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(p.TracksButton->isEnabled(), 30000);
        choose(p.ContainerComboBox, p.ContainerComboBox->findText("AVI"));  // no picture subtitles in AVI
        p.TracksButton->click();
        TracksDialog* d = nullptr;
        // The cast gives null until a TracksDialog is the active modal widget, so this waits for
        // the right dialog as well as for any dialog. It depends on click() returning while the
        // dialog is open: one that blocked there would keep these lines from running until it
        // closed.
        QTRY_VERIFY(d = qobject_cast<TracksDialog*>(QApplication::activeModalWidget()));
        QVERIFY(QTest::qWaitForWindowExposed(d));
        QListWidget* list = d->TrackList;
        const QColor base = list->palette().color(QPalette::Base);
        QStringList read;
        for (int row = 0; row < list->count(); ++row) {
            QListWidgetItem* item = list->item(row);
            if (item->flags() & Qt::ItemIsEnabled)
                continue;
            // The words, clear of a check box's greyed outline.
            const QRect r = list->visualItemRect(item);
            // Starts 24 layout pixels in, past the check box, and covers 100 pixels of the words.
            // scale::px() keeps both in step with the font.
            const QRect words(r.left() + scale::px(24), r.top(), scale::px(100), r.height());
            const QColor ink = drawnInk(list->viewport(), words, base);
            const double ratio = colours::contrastRatio(ink, base);
            QVERIFY2(ratio >= colours::kNormalText, qPrintable(QStringLiteral("%1: %2 on %3 is %4:1")
                                                                   .arg(item->text(), ink.name(), base.name())
                                                                   .arg(ratio, 0, 'f', 2)));
            read << item->text();
        }
        // Both headings and the PGS track must be disabled, and nothing else. The reason is part
        // of the row's text, so it is measured together with the name.
        QCOMPARE(read, (QStringList{"Audio", "Subtitles", "French, PGS \u2014 AVI cannot hold it"}));
        // The rest of the dialog is checked by its palette colours; the disabled rows had to be
        // measured from pixels because textsOnScreen() doesn't look into a list's items.
        for (const Text& t : textsOnScreen(d)) {
            const double ratio = colours::contrastRatio(t.ink, t.background);
            QVERIFY2(ratio >= t.needed, qPrintable(t.what));
        }
        // Closes the dialog while the Harness and its form still exist.
        d->reject();
    }

    void indicatorsStandOut_data() { everyTextIsReadable_data(); }
    void indicatorsStandOut()
    {
        QFETCH(QPalette, palette);
        QApplication::setPalette(palette);
        Harness h;
        h.start();
        int measured = 0;
        for (const char* item : {"BitrateItem", "DiskSpaceItem", "EncodeItem"}) {
            h.clickSideBar(item);
            for (QAbstractButton* b : h.form->findChildren<QAbstractButton*>()) {
                const bool radio = qobject_cast<QRadioButton*>(b);
                // Side-bar entries and push buttons are QAbstractButtons too, so everything but
                // radio buttons and check boxes is dropped here.
                if (!b->isVisible() || !b->isEnabled() || !(radio || qobject_cast<QCheckBox*>(b)))
                    continue;
                // The style is asked where it draws the indicator, so the test doesn't rely on a
                // fixed size. initFrom() fills in the button's rectangle and state, and the answer
                // is in the button's own coordinates.
                QStyleOptionButton o;
                o.initFrom(b);
                const QRect box = b->style()->subElementRect(
                    radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &o, b);
                // The outline's left side, clear of the dot or the tick.
                const QRect edge(box.left(), box.top() + box.height() / 3, 2, box.height() / 3);
                const QColor window = b->palette().color(QPalette::Window);
                const QColor line = drawnInk(b, edge, window);
                const double ratio = colours::contrastRatio(line, window);
                QVERIFY2(ratio >= colours::kMark,
                         qPrintable(QStringLiteral("%1 (%2): %3 on %4 is %5:1")
                                        .arg(b->objectName(), b->isChecked() ? "chosen" : "not chosen", line.name(),
                                             window.name())
                                        .arg(ratio, 0, 'f', 2)));
                ++measured;
            }
        }
        // Without a minimum count the test would also pass if no indicator had been found.
        QVERIFY(measured >= 10);
        QApplication::setPalette(lightPalette());
    }

    void thePartsColoursStayWhereTheyAreReadable()
    {
        const QPalette light = lightPalette();
        QCOMPARE(colours::resultFigure(light), QColor(0, 128, 128));  // teal, 4.2:1 as large text
        QCOMPARE(colours::link(light), light.color(QPalette::Link));
        // The silver note measures 3.4:1 on the light window: a darker grey of the same hue.
        const QColor note = colours::note(light);
        // No saturation means a pure grey, and a lightness below 128 puts it in the darker half.
        QVERIFY(note.lightness() < 128 && note.saturation() == 0);
        // An upper limit, unlike the other contrast checks: it keeps the note from drifting
        // towards black, which would be readable but no longer look like a quiet note.
        QVERIFY(colours::contrastRatio(note, light.color(QPalette::Window)) < 4.7);  // no darker than needed
    }
};

// Creates the QApplication before any test runs, which is why initTestCase() can already use qApp.
QTEST_MAIN(LookTest)
#include "tst_look.moc"
