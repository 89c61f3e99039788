// An outlook-style bar: sections with captions, each holding items with a
// 32x32 picture. Opening a section selects its first enabled item.
#pragma once

#include <QAbstractButton>
#include <QIcon>
#include <QList>
#include <QWidget>

class SideBarButton;

class SideBar : public QWidget {
    Q_OBJECT

public:
    explicit SideBar(QWidget* parent = nullptr);

    int addSection(const QString& caption, const QString& objectName);
    void addItem(int section, const QString& caption, const QIcon& image, int tag, const QString& objectName);

    int activeSection() const { return activeSection_; }
    // Tag of the selected item of the active section, -1 when none.
    int selectedTag() const;

    // What a click on a section caption or an item does.
    void activateSection(int section);
    void selectItem(int section, int item);
    // The next (delta 1) or previous (-1) item in bar order, round the ends.
    void step(int delta);

    QSize sizeHint() const override { return {81, 347}; }

signals:
    void itemChange();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Item {
        SideBarButton* button;
        int tag;
    };
    struct Section {
        SideBarButton* header;
        QList<Item> items;
        int selected = -1;
    };

    void relayout();
    void refreshFonts();

    QList<Section> sections_;
    int activeSection_ = -1;
};

// One caption or item of the bar; bold while active, underlined under the mouse.
class SideBarButton : public QAbstractButton {
    Q_OBJECT

public:
    enum Kind { SectionCaption, ItemButton };
    SideBarButton(Kind kind, const QString& text, QWidget* parent);

    void setActive(bool active);
    bool isActive() const { return active_; }
    // Items show their active state as checked.
    void syncChecked();
    QSize sizeHint() const override;

protected:
    void nextCheckState() override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Kind kind_;
    bool active_ = false;
};
