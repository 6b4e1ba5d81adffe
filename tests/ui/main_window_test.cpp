/*
 * Drives a whole MainWindow through WindowFixture and its fake file chooser. It covers adding
 * files by dialog and by drop, removal and clear all, the RAW card, the inspector toggle, and the
 * separation of two windows. It also covers accessible names and actions, the placement of the
 * list's remove button, tab order, and the Add Files menu. Additions finish later than the call
 * that starts them, so tests wait with added. A drop is handed to the model only by a queued call,
 * which oneTurn delivers, so tests can look at the state before and after that hand-over.
 */
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <algorithm>

#include "engine/conversion_view_model.h"
#include "ui/add_files_actions.h"
#include "ui/card_box.h"
#include "ui/drop_zone_view.h"
#include "ui/file_list_delegate.h"
#include "ui/file_list_header.h"
#include "ui/file_list_model.h"
#include "ui/file_list_view.h"
#include "ui/raw_rendering_card.h"
#include "ui_test_support.h"

namespace ketro::testing {
namespace {

// Page 0 of the source column is the drop zone. Any other page means the list is showing.
bool showsDropZone(const MainWindow& window) {
    return window.sourceColumn()->currentIndex() == 0;
}

/// Sends a drag-enter and a drop of `locations` (as file URLs) onto `target`; returns whether the drop
/// was accepted.
bool dropOnto(QWidget* target, const std::vector<std::filesystem::path>& locations) {
    // The drag-enter is sent first so the target can accept the drag before the drop arrives. The
    // result is whether the drop event ended up accepted.
    QMimeData mime;
    QList<QUrl> urls;
    for (const auto& location : locations) {
        urls << QUrl::fromLocalFile(QString::fromStdString(location.string()));
    }
    mime.setUrls(urls);
    const QPoint centre = target->rect().center();
    // QDragEnterEvent takes an integer point, while QDropEvent takes a QPointF.
    QDragEnterEvent enter(centre, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(centre), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// Delivers only the queued method calls posted to the view model, running one deferred step
// without the rest of the event loop.
void oneTurn(ConversionViewModel& vm) {
    QCoreApplication::sendPostedEvents(&vm, QEvent::MetaCall);
}

/// Waits until every add the model was handed has reached its queue.
bool added(MainWindow& w) {
    // Returns false if the model is still adding when kUiWait runs out.
    return waitUntil([&] { return !w.viewModel().isAddingFiles(); }, kUiWait);
}

TEST(MainWindow, StartState) {
    WindowFixture f;
    MainWindow& w = *f.window;
    // The default size is 1240x880 and the minimum is 800x760.
    EXPECT_EQ(w.size(), QSize(1240, 880));
    EXPECT_EQ(w.minimumSize(), QSize(800, 760));
    EXPECT_TRUE(showsDropZone(w));
    EXPECT_FALSE(w.rawRenderingCard()->isVisibleTo(&w));
    EXPECT_FALSE(w.inspectorPane()->isVisibleTo(&w));
    EXPECT_FALSE(w.viewModel().isInspectorPresented());

    QStringList titles;
    for (const CardBox* card : w.findChildren<CardBox*>()) {
        if (card->isVisibleTo(&w)) {
            titles << card->title();
        }
    }
    // With nothing queued, only these three cards show. The RAW card stays hidden.
    EXPECT_EQ(titles, (QStringList{"Format", "Size & Resolution", "Output"}));

    ConvertBar& bar = *w.convertBar();
    EXPECT_EQ(bar.convertButton()->text(), QStringLiteral("Convert 0 files"));
    EXPECT_FALSE(bar.convertButton()->isEnabled());
    EXPECT_FALSE(bar.clearAllButton()->isVisibleTo(&w));
    EXPECT_FALSE(bar.stopButton()->isVisibleTo(&w));
    EXPECT_FALSE(bar.recipeRow()->isVisibleTo(&w));
    EXPECT_FALSE(bar.doneLabel()->isVisibleTo(&w));
    EXPECT_FALSE(bar.progressLabel()->isVisibleTo(&w));
    EXPECT_EQ(w.dropZone()->accessibleName(), QStringLiteral("Drop RAW files, images or folders"));
}

TEST(MainWindow, AddFilesDialogQueuesAtOnceWithBadges) {
    WindowFixture f;
    MainWindow& w = *f.window;
    // The fake chooser returns these paths without creating the files. Adding does not depend on
    // them existing.
    f.files->next = {f.scratch / "a.jpg", f.scratch / "b.PNG", f.scratch / "c.cr2"};
    w.addFilesActions().addFilesAction()->trigger();
    ASSERT_TRUE(added(w));
    // The dialog's choice is handed to the model in the same turn, not deferred.
    ASSERT_EQ(w.viewModel().items().size(), 3U);
    // RAW extensions appear in upper case and image extensions in lower case, and the filter ends
    // with the catch-all entry.
    EXPECT_TRUE(f.files->lastFilter.contains(QStringLiteral("*.CR2")));
    EXPECT_TRUE(f.files->lastFilter.contains(QStringLiteral("*.jpg")));
    EXPECT_TRUE(f.files->lastFilter.endsWith(QStringLiteral("All files (*)")));
    EXPECT_FALSE(showsDropZone(w));
    EXPECT_EQ(w.fileListHeader()->countLabel()->text(), QStringLiteral("3 files"));
    ASSERT_EQ(w.fileListModel()->rowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        // Every row's badge reads JPEG, the PNG and CR2 sources included.
        EXPECT_EQ(w.fileListModel()->index(row).data(FileListModel::BadgeRole).toString(),
                  QStringLiteral("JPEG"));
    }
    EXPECT_EQ(w.convertBar()->convertButton()->text(), QStringLiteral("Convert 3 files"));
    EXPECT_TRUE(w.convertBar()->recipeRow()->isVisibleTo(&w));
    EXPECT_TRUE(w.convertBar()->clearAllButton()->isVisibleTo(&w));

    // A cancelled folder dialog adds nothing, so the count stays at 3.
    f.files->cancel = true;
    w.addFilesActions().addFolderAction()->trigger();
    EXPECT_EQ(w.viewModel().items().size(), 3U);
}

TEST(MainWindow, DropsOnTheDropZoneAndTheList) {
    WindowFixture f;
    MainWindow& w = *f.window;
    // The files hold one byte each, so only their names and place decide what the folder walk
    // takes.
    writeBytes(f.scratch / "notes.txt", "x");
    writeBytes(f.scratch / "Shoot" / "one.jpg", "x");
    writeBytes(f.scratch / "Shoot" / "deep" / "two.ARW", "x");
    writeBytes(f.scratch / "Shoot" / "readme.txt", "x");

    // A drop of only a .txt file is refused, and the drop zone is not left highlighted.
    EXPECT_FALSE(dropOnto(w.dropZone(), {f.scratch / "notes.txt"}));
    QApplication::processEvents();
    // A refused drop starts no add: the walk of one would come back from another thread.
    EXPECT_FALSE(w.viewModel().isAddingFiles());
    EXPECT_TRUE(w.viewModel().items().empty());
    EXPECT_FALSE(w.dropZone()->isTargeted());

    // The drop is accepted because the folder holds usable files. The walk takes one.jpg and
    // deep/two.ARW, from a subfolder, and skips both text files, giving 2 items.
    EXPECT_TRUE(dropOnto(w.dropZone(), {f.scratch / "Shoot", f.scratch / "notes.txt"}));
    // Handed over one turn later, not during the drop.
    EXPECT_TRUE(w.viewModel().items().empty());
    EXPECT_FALSE(w.viewModel().isAddingFiles());
    oneTurn(w.viewModel());
    EXPECT_TRUE(w.viewModel().isAddingFiles());
    ASSERT_TRUE(added(w));
    ASSERT_EQ(w.viewModel().items().size(), 2U);
    EXPECT_FALSE(showsDropZone(w));

    // These paths do not exist, yet both are queued, which brings the count to 4.
    EXPECT_TRUE(dropOnto(w.fileList()->viewport(), {f.scratch / "IMG_0001.CR2", f.scratch / "SCAN.RAW"}));
    EXPECT_EQ(w.viewModel().items().size(), 2U);
    oneTurn(w.viewModel());
    ASSERT_TRUE(added(w));
    EXPECT_EQ(w.viewModel().items().size(), 4U);
    EXPECT_EQ(w.fileListHeader()->countLabel()->text(), QStringLiteral("4 files"));
}

TEST(MainWindow, ListWithoutCallbacksRefusesDropsAndHidesRemove) {
    FileListModel model;
    // A list built with null callbacks shows no remove buttons and refuses dropped locations, both
    // directly and through a drop event.
    FileListView list(&model, nullptr, nullptr);
    EXPECT_FALSE(list.showsRemoveButtons());
    EXPECT_FALSE(list.acceptDroppedLocations({"/tmp/a.jpg"}));
    EXPECT_FALSE(dropOnto(list.viewport(), {"/tmp/a.jpg"}));
    EXPECT_FALSE(list.isTargeted());
}

TEST(MainWindow, RemoveAndClearAll) {
    WindowFixture f;
    MainWindow& w = *f.window;
    f.files->next = {f.scratch / "a.jpg", f.scratch / "b.jpg", f.scratch / "c.jpg"};
    w.addFilesActions().addFilesAction()->trigger();
    ASSERT_TRUE(added(w));
    // The id is taken before removal so the row lookup can then prove it is gone (-1).
    const Uuid second = w.viewModel().items()[1].id();
    ASSERT_TRUE(w.fileList()->pressRemoveButton(1));
    ASSERT_EQ(w.viewModel().items().size(), 2U);
    EXPECT_EQ(w.fileListModel()->rowOf(second), -1);
    EXPECT_EQ(w.fileListHeader()->countLabel()->text(), QStringLiteral("2 files"));
    ASSERT_TRUE(w.fileList()->pressRemoveButton(1));
    // One item gives the singular form: "1 file" and "Convert 1 file".
    EXPECT_EQ(w.fileListHeader()->countLabel()->text(), QStringLiteral("1 file"));
    EXPECT_EQ(w.convertBar()->convertButton()->text(), QStringLiteral("Convert 1 file"));

    // Clear all empties the model and brings back the drop zone with a zero count.
    w.convertBar()->clearAllButton()->click();
    EXPECT_TRUE(w.viewModel().items().empty());
    EXPECT_TRUE(showsDropZone(w));
    EXPECT_EQ(w.convertBar()->convertButton()->text(), QStringLiteral("Convert 0 files"));
    EXPECT_FALSE(w.convertBar()->clearAllButton()->isVisibleTo(&w));
}

TEST(MainWindow, RawCardFollowsTheSourceKind) {
    WindowFixture f;
    MainWindow& w = *f.window;
    f.files->next = {f.scratch / "a.CR2", f.scratch / "b.nef"};
    w.addFilesActions().addFilesAction()->trigger();
    ASSERT_TRUE(added(w));
    // A queue of RAW files alone shows the RAW card, and its checkbox writes matchCameraLook at
    // once.
    ASSERT_TRUE(w.rawRenderingCard()->isVisibleTo(&w));
    w.rawRenderingCard()->matchCameraLook()->click();
    EXPECT_TRUE(w.viewModel().matchCameraLook());

    f.files->next = {f.scratch / "c.jpg"};
    w.addFilesActions().addFilesAction()->trigger();
    ASSERT_TRUE(added(w));
    EXPECT_FALSE(w.rawRenderingCard()->isVisibleTo(&w));
    // Queuing a JPEG hides the card but keeps the setting it wrote.
    EXPECT_TRUE(w.viewModel().matchCameraLook());
    // A change made elsewhere shows in the card without writing back.
    w.viewModel().setMatchCameraLook(false);
    EXPECT_FALSE(w.rawRenderingCard()->matchCameraLook()->isChecked());
}

TEST(MainWindow, InspectorToggleAndWindowGrowth) {
    WindowFixture f;
    MainWindow& w = *f.window;
    // The window starts at 800 wide. Opening the inspector must grow it until the central widget
    // is at least 980 wide.
    w.resize(800, 800);
    w.show();
    QApplication::processEvents();
    w.inspectorToolbarAction()->trigger();
    EXPECT_TRUE(w.viewModel().isInspectorPresented());
    EXPECT_TRUE(w.inspectorPane()->isVisible());
    EXPECT_TRUE(w.inspectorToolbarAction()->isChecked());
    EXPECT_GE(w.centralWidget()->width(), 280 + 400 + 300);

    // Closing through the view model hides the pane and unchecks the toolbar action, which shows
    // the action follows the property.
    w.viewModel().setIsInspectorPresented(false);  // any other change of the property, too
    EXPECT_FALSE(w.inspectorPane()->isVisible());
    EXPECT_FALSE(w.inspectorToolbarAction()->isChecked());
    w.inspectorToolbarAction()->trigger();
    EXPECT_TRUE(w.viewModel().isInspectorPresented());
}

TEST(MainWindow, TwoWindowsHaveSeparateLists) {
    // Both windows share one backend, yet each keeps its own view model, list and inspector state.
    auto backend = std::make_shared<GateBackend>();
    WindowFixture first(backend);
    WindowFixture second(backend);
    first.files->next = {first.scratch / "a.jpg"};
    first.window->addFilesActions().addFilesAction()->trigger();
    ASSERT_TRUE(added(*first.window));
    first.window->toggleInspector();
    EXPECT_EQ(first.window->viewModel().items().size(), 1U);
    EXPECT_TRUE(second.window->viewModel().items().empty());
    EXPECT_FALSE(second.window->viewModel().isInspectorPresented());
    EXPECT_EQ(second.window->fileListModel()->rowCount(), 0);
    EXPECT_NE(&first.window->viewModel(), &second.window->viewModel());
}

// Screen readers name every control: its visible text, else its help text or symbol meaning.
TEST(MainWindow, EveryFocusableControlHasAnAccessibleName) {
    WindowFixture f;
    MainWindow& w = *f.window;
    f.files->next = {f.scratch / "a.cr2"};
    w.addFilesActions().addFilesAction()->trigger();
    ASSERT_TRUE(added(w));
    w.toggleInspector();
    w.show();
    QApplication::processEvents();
    int checked = 0;
    for (QWidget* widget : w.findChildren<QWidget*>()) {
        // Only visible, enabled widgets that can take focus need a name.
        if (!widget->isVisible() || widget->focusPolicy() == Qt::NoFocus || !widget->isEnabled()) {
            continue;
        }
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(accessible, nullptr);
        EXPECT_FALSE(accessible->text(QAccessible::Name).trimmed().isEmpty())
            << widget->metaObject()->className() << " " << widget->objectName().toStdString();
        ++checked;
    }
    // Guards against passing with nothing checked.
    EXPECT_GE(checked, 5);
}

// The current row's remove button is a control of its own: named after the file, pressed through
// the accessibility action, gone while the row converts.
TEST(MainWindow, CurrentRowRemoveButtonIsAnAccessibleControl) {
    auto backend = std::make_shared<GateBackend>();
    WindowFixture f(backend);
    MainWindow& w = *f.window;
    f.files->next = {f.scratch / "a.jpg", f.scratch / "b.jpg", f.scratch / "c.jpg"};
    w.addFilesActions().addFilesAction()->trigger();
    ASSERT_TRUE(added(w));
    w.show();
    QApplication::processEvents();
    QToolButton* remove = w.fileList()->removeButton();
    // The button shows only once a row is current.
    EXPECT_FALSE(remove->isVisible());  // no current row yet
    w.fileList()->setCurrentIndex(w.fileListModel()->index(1));
    ASSERT_TRUE(remove->isVisible());
    // The button must sit exactly where the delegate paints it. The delegate's rect is in viewport
    // coordinates, so it is shifted into the button's parent's coordinates.
    const QRect painted =
        FileListDelegate::removeButtonRect(w.fileList()->visualRect(w.fileListModel()->index(1)));
    EXPECT_EQ(remove->geometry(),
              painted.translated(w.fileList()->viewport()->mapTo(remove->parentWidget(), QPoint(0, 0))));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(remove);
    ASSERT_NE(accessible, nullptr);
    // In the window's tree: a child of the list's parent, whose accessible lists its child widgets
    // (the list's own lists only its rows).
    QAccessibleInterface* holder = QAccessible::queryAccessibleInterface(remove->parentWidget());
    ASSERT_NE(holder, nullptr);
    EXPECT_GE(holder->indexOfChild(accessible), 0);
    EXPECT_TRUE(remove->parentWidget()->isAncestorOf(w.fileList()));
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Remove b.jpg"));
    ASSERT_NE(accessible->actionInterface(), nullptr);
    // The accessible press removes b.jpg. The item that took its row, c.jpg, becomes current, and
    // the button's name follows it.
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_EQ(w.viewModel().items().size(), 2U);
    EXPECT_EQ(w.viewModel().items()[1].sourceURL(), f.scratch / "c.jpg");
    // The next row takes the place and the button follows it.
    EXPECT_EQ(w.fileList()->currentIndex().row(), 1);
    EXPECT_EQ(remove->accessibleName(), QStringLiteral("Remove c.jpg"));

    // The button hides while the row converts and returns once the conversion is cancelled.
    w.viewModel().startConversion();
    ASSERT_TRUE(waitUntil([&] { return w.viewModel().isConverting(); }, kUiWait));
    ASSERT_TRUE(waitUntil([&] { return !remove->isVisible(); }, kUiWait));
    w.viewModel().cancelConversion();
    ASSERT_TRUE(waitUntil([&] { return remove->isVisible(); }, kUiWait));
}

// The remove button lies beside the list, not in it: it shows only while its row does, clipped to
// the list's visible part.
TEST(MainWindow, RemoveButtonShowsOnlyWhereItsRowDoes) {
    auto backend = std::make_shared<GateBackend>();
    WindowFixture f(backend);
    MainWindow& w = *f.window;
    // Forty files make the list taller than its viewport, so it scrolls.
    for (int i = 0; i < 40; ++i) {
        f.files->next.push_back(f.scratch / ("f" + std::to_string(i) + ".jpg"));
    }
    w.addFilesActions().addFilesAction()->trigger();
    ASSERT_TRUE(added(w));
    w.show();
    QApplication::processEvents();
    FileListView* list = w.fileList();
    QToolButton* remove = list->removeButton();
    list->setCurrentIndex(w.fileListModel()->index(0));
    ASSERT_TRUE(remove->isVisible());
    QScrollBar* bar = list->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // At the bottom, row 0 is scrolled out of view, so its button hides.
    bar->setValue(bar->maximum());
    EXPECT_FALSE(remove->isVisible());
    bar->setValue(0);
    ASSERT_TRUE(remove->isVisible());
    // A fully visible button carries no mask, so it is not clipped.
    EXPECT_TRUE(remove->mask().isEmpty());
    // Row 0 scrolled half out at the top: the button shows its lower part only.
    const QRect painted = FileListDelegate::removeButtonRect(list->visualRect(w.fileListModel()->index(0)));
    // Scrolling by half the button's height past its top leaves its lower half visible. The mask
    // then covers less than the button's full height.
    bar->setValue(painted.top() + painted.height() / 2);
    ASSERT_TRUE(remove->isVisible());
    EXPECT_FALSE(remove->mask().isEmpty());
    EXPECT_LT(remove->mask().boundingRect().height(), remove->height());
}

// A button's focus frame leaves its text the room it has without the focus.
TEST(MainWindow, FocusFramesLeaveTheTextItsRoom) {
    WindowFixture f;
    MainWindow& w = *f.window;
    w.show();
    for (QPushButton* button : {w.fileListHeader()->addFilesButton(), w.convertBar()->clearAllButton(),
                                w.convertBar()->convertButton(), w.convertBar()->stopButton()}) {
        SCOPED_TRACE(button->text().toStdString());
        // textRoom compares the room for the text with focus and without it, and the two must
        // match.
        EXPECT_EQ(textRoom(button, true), textRoom(button, false));
    }
}

// Tab walks the window in reading order: the source column (the list, then its current row's
// remove button), the settings column, then the convert bar.
TEST(MainWindow, TabOrderFollowsTheColumns) {
    WindowFixture f;
    MainWindow& w = *f.window;
    f.files->next = {f.scratch / "a.cr2", f.scratch / "b.cr2"};
    w.addFilesActions().addFilesAction()->trigger();
    ASSERT_TRUE(added(w));
    w.show();
    QApplication::processEvents();
    w.fileList()->setCurrentIndex(w.fileListModel()->index(0));
    // Walks the focus chain once around from the Add Files button. It keeps the visible, enabled
    // widgets inside this window that take tab focus.
    std::vector<QWidget*> tabStops;
    QWidget* widget = w.fileListHeader()->addFilesButton();
    do {
        if (widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) != 0 &&
            w.isAncestorOf(widget)) {
            tabStops.push_back(widget);
        }
        widget = widget->nextInFocusChain();
    } while (widget != w.fileListHeader()->addFilesButton());
    const std::vector<QWidget*> expected{
        w.fileListHeader()->addFilesButton(), w.fileList(),
        w.fileList()->removeButton(),         w.rawRenderingCard()->matchCameraLook(),
        w.convertBar()->clearAllButton(),     w.convertBar()->convertButton()};
    // Other stops may lie between the expected ones. Only their relative order is checked, with
    // the Add Files button first and the remove button directly after the list.
    std::vector<std::ptrdiff_t> positions;
    for (QWidget* stop : expected) {
        const auto found = std::find(tabStops.begin(), tabStops.end(), stop);
        ASSERT_NE(found, tabStops.end()) << stop->objectName().toStdString();
        positions.push_back(found - tabStops.begin());
    }
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    EXPECT_EQ(positions[0], 0);
    EXPECT_EQ(positions[2], positions[1] + 1);  // the row's button right after the list
}

/// The open popup menu, if any.
QMenu* openMenu() {
    // Looks among top-level widgets for a visible menu, since a popup menu is its own window.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* menu = qobject_cast<QMenu*>(widget); menu != nullptr && menu->isVisible()) {
            return menu;
        }
    }
    return nullptr;
}

// Both "Add Files" buttons open their menu and return at once: an assistive client's ShowMenu or
// Press call, a click and the keyboard never wait for the menu to close. Opened other than by the
// pointer, the menu starts on its first item, where the keyboard and a reader then are.
TEST(MainWindow, AddFilesMenuOpensWithoutWaitingForItToClose) {
    WindowFixture f;
    MainWindow& w = *f.window;
    w.show();
    const std::filesystem::path jpeg = f.scratch.path() / "a.jpg";
    writeImage(jpeg);
    // The ways to open it, the pointer's third.
    const std::size_t byPointer = 2;
    const std::vector<std::function<void(QPushButton*)>> openings{
        [](QPushButton* button) {
            QAccessible::queryAccessibleInterface(button)->actionInterface()->doAction(
                QAccessibleActionInterface::showMenuAction());
        },
        [](QPushButton* button) {
            QAccessible::queryAccessibleInterface(button)->actionInterface()->doAction(
                QAccessibleActionInterface::pressAction());
        },
        [](QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); },
        [](QPushButton* button) {
            button->setFocus();
            QTest::keyClick(button, Qt::Key_Space);
        },
    };
    // The first pass uses the drop zone's button while the list is empty. The second pass queues
    // one JPEG and uses the list header's button.
    for (const bool listShown : {false, true}) {
        if (listShown) {
            f.files->next = {jpeg};
            w.addFilesActions().addFilesAction()->trigger();
            ASSERT_TRUE(added(w));
            QApplication::processEvents();
        }
        QPushButton* button =
            listShown ? w.fileListHeader()->addFilesButton() : w.dropZone()->addFilesButton();
        ASSERT_TRUE(button->isVisible());
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
        EXPECT_EQ(accessible->role(), QAccessible::ButtonMenu);
        EXPECT_TRUE(accessible->state().hasPopup);
        EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Add Files"));
        EXPECT_TRUE(accessible->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::showMenuAction()));
        for (std::size_t way = 0; way < openings.size(); ++way) {
            SCOPED_TRACE(way);
            // Were the opening to wait for the menu, this would close it and the opening return.
            bool closedForTheCaller = false;
            // If an opening blocked until the menu closed, this one-second timer would fire inside
            // it, set the flag and close the menu so the call could return. Stopping the timer
            // right after the call means the flag stays false when the opening returned at once.
            QTimer closer;
            closer.setSingleShot(true);
            QObject::connect(&closer, &QTimer::timeout, [&] {
                closedForTheCaller = true;
                if (QMenu* menu = openMenu()) {
                    menu->close();
                }
            });
            closer.start(1000);
            openings[way](button);
            closer.stop();
            EXPECT_FALSE(closedForTheCaller);
            QMenu* menu = openMenu();
            ASSERT_NE(menu, nullptr);
            QStringList items;
            for (QAction* action : menu->actions()) {
                items << action->text();
            }
            EXPECT_EQ(items,
                      (QStringList{QStringLiteral("Add Files\u2026"), QStringLiteral("Add Folder\u2026")}));
            // Every opening except the pointer's starts the menu on its first action.
            EXPECT_EQ(menu->activeAction(), way == byPointer ? nullptr : menu->actions().at(0));
            menu->close();
            QApplication::processEvents();
            // After the menu closes and events run, the button must not be left looking pressed.
            EXPECT_FALSE(button->isDown());
        }
    }
}

}  // namespace
}  // namespace ketro::testing
