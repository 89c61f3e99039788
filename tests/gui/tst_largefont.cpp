// A desktop font larger than the layout's: the whole window grows by the
// same factor, and no text is cut.
#include <QCheckBox>
#include <QGroupBox>
#include <QRadioButton>

#include "gui/app/look.h"
#include "gui/widgets/scale.h"
#include "harness.h"

class LargeFontTest : public QObject {
    Q_OBJECT

private slots:
    void theWindowGrowsAsAWholeAndNothingIsCut()
    {
        // The desktop's font, as the platform reports it before the look is applied.
        QFont desktop = QApplication::font();
        desktop.setPointSizeF(14);
        QApplication::setFont(desktop);
        applyLook(*qApp);
        const double f = scale::factor();
        QCOMPARE(f, 1.625);  // 14 pt over the 9 pt the layout is drawn for, in eighths

        Harness h;
        h.start();
        QCOMPARE(h.form->size(), QSize(scale::px(540), scale::px(347)));
        QCOMPARE(h.bitrate().GroupBox4->geometry(),
                 QRect(scale::px(232), scale::px(208), scale::px(217), scale::px(73)));
        QCOMPARE(QApplication::font().pixelSize(), scale::px(11));

        int checked = 0;
        for (const char* item : {"BitrateItem", "DiskSpaceItem", "EncodeItem", "InfoSection", "AboutItem"}) {
            h.clickSideBar(item);
            for (QWidget* w : h.form->findChildren<QWidget*>()) {
                if (!w->isVisible())
                    continue;
                const QString what = w->metaObject()->className() + QStringLiteral(" ") + w->objectName();
                int needed = 0;
                if (auto* l = qobject_cast<QLabel*>(w); l && l->wordWrap()) {
                    // Lines that wrap must fit in height.
                    QVERIFY2(l->heightForWidth(l->width()) <= l->height(), qPrintable(what));
                    ++checked;
                    continue;
                }
                if (auto* l = qobject_cast<QLabel*>(w); l && !qobject_cast<ResultLabel*>(w))
                    needed = l->fontMetrics().horizontalAdvance(l->text());
                else if (qobject_cast<QRadioButton*>(w) || qobject_cast<QCheckBox*>(w))
                    needed = w->sizeHint().width();
                else if (auto* g = qobject_cast<QGroupBox*>(w))
                    needed = g->fontMetrics().horizontalAdvance(g->title()) + scale::px(11);
                else
                    continue;
                QVERIFY2(needed <= w->width(),
                         qPrintable(QStringLiteral("%1 needs %2, has %3").arg(what).arg(needed).arg(w->width())));
                ++checked;
            }
        }
        QVERIFY(checked > 40);
        // The big figure keeps its proportion.
        QCOMPARE(h.bitrate().KbpsLabel->font().pixelSize(), scale::px(27));
        QCOMPARE(h.bitrate().KbpsLabel->text(), QStringLiteral("690 kbps"));
    }
};

QTEST_MAIN(LargeFontTest)
#include "tst_largefont.moc"
