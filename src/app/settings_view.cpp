/*
 * Builds the three settings tabs, each in its own make…Tab method, and wires their widgets
 * straight to the models passed by reference: widget signals call model setters or actions, and
 * model signals update the widgets. Because the models are held only by reference, they must
 * outlive the view and its connections. Construction asks the cache model for its size and the
 * link installer for its state. After that, the CLI Tool state is read again whenever that tab
 * becomes visible, through both showEvent and the tab-change signal, and cliTab_ is how
 * refreshCliWhenShown recognises that tab.
 */
#include "app/settings_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <array>

#include "app/cache_settings_model.h"
#include "app/cli_link_installer.h"
#include "app/update_checker.h"
#include "ui/accessible_labels.h"
#include "ui/busy_spinner.h"
#include "ui/divider.h"
#include "ui/symbol_icon.h"
#include "ui/theme.h"

namespace ketro {

namespace {

// Pairs the value the cache model stores with the text the picker shows; the order of
// kRetentionEntries is the order of the picker's items.
struct RetentionEntry {
    const char* raw;
    const char* text;
};
constexpr std::array<RetentionEntry, 4> kRetentionEntries{{
    {"never", "Don't cache"},
    {"7days", "7 days"},
    {"30days", "30 days"},
    {"forever", "Keep forever"},
}};

// Shared layout for each tab: 16-pixel margins and spacing, with content pinned to the top left
// rather than spread over the tab's height.
QVBoxLayout* tabLayout(QWidget* tab) {
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);
    layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    return layout;
}

/// The program's own symbol, else the desktop theme's icon of the same meaning.
QIcon symbolOrThemeIcon(const QString& symbol, const QString& themeName, const QColor& color) {
    return isKnownSymbol(symbol) ? symbolIcon(symbol, color) : QIcon::fromTheme(themeName);
}

// Gives the label the secondary text colour, derived from the label's own palette.
void setSecondary(QLabel* label) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, theme::secondaryText(palette));
    label->setPalette(palette);
}

}  // namespace

SettingsView::SettingsView(CacheSettingsModel& cache, CliLinkInstaller& cli, UpdateChecker& updater,
                           QWidget* parent)
    : QTabWidget(parent), cli_(cli) {
    // The tabs' frame takes the focus for its tab bar; it is read as the window's settings.
    setAccessibleName(tr("Settings"));
    // The icon colour follows the window text, so the program's own symbol icons match the text of
    // the current palette.
    const QColor iconColor = palette().color(QPalette::WindowText);
    addTab(makeCacheTab(cache),
           symbolOrThemeIcon(QStringLiteral("internaldrive"), QStringLiteral("drive-harddisk"), iconColor),
           tr("Cache"));
    cliTab_ = makeCliTab(cli);
    addTab(cliTab_,
           symbolOrThemeIcon(QStringLiteral("terminal"), QStringLiteral("utilities-terminal"), iconColor),
           tr("CLI Tool"));
    addTab(makeUpdatesTab(updater),
           symbolOrThemeIcon(QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("view-refresh"),
                             iconColor),
           tr("Updates"));
    // These reads come after the tabs are built, so the cacheSizeChanged and stateChanged
    // connections made in the builders are already in place for whatever the calls report.
    cache.reloadSize();
    cli.refresh();
    // Choosing a tab re-reads the link state when the newly current tab is CLI Tool and the view
    // is visible.
    connect(this, &QTabWidget::currentChanged, this, &SettingsView::refreshCliWhenShown);
}

void SettingsView::showEvent(QShowEvent* event) {
    // Showing the window with CLI Tool already chosen emits no currentChanged, so the same refresh
    // is triggered here as well.
    QTabWidget::showEvent(event);
    refreshCliWhenShown();
}

void SettingsView::refreshCliWhenShown() {
    // The link may have changed outside the window, or by a command that ended after its poll.
    if (isVisible() && currentWidget() == cliTab_) {
        cli_.refresh();
    }
}

QWidget* SettingsView::makeCacheTab(CacheSettingsModel& cache) {
    auto* tab = new QWidget(this);
    QVBoxLayout* layout = tabLayout(tab);

    auto* pickerRow = new QHBoxLayout;
    auto* pickerLabel = new QLabel(tr("Camera Thumbnails"), tab);
    pickerRow->addWidget(pickerLabel);
    auto* picker = new QComboBox(tab);
    picker->setObjectName(QStringLiteral("retentionPicker"));
    nameComboBox(picker, tr("Camera Thumbnails"), pickerLabel);
    // Each item shows the text and carries the raw value as its data, which findData and itemData
    // look up.
    for (const RetentionEntry& entry : kRetentionEntries) {
        picker->addItem(QString::fromUtf8(entry.text), QString::fromLatin1(entry.raw));
    }
    // A stored value that no entry has selects none.
    picker->setCurrentIndex(picker->findData(cache.retentionPolicy()));
    // activated fires only when the user picks an item, not on the setCurrentIndex above, so
    // building the tab never writes the policy back to the model.
    connect(picker, &QComboBox::activated, &cache,
            [&cache, picker](int index) { cache.setRetentionPolicy(picker->itemData(index).toString()); });
    pickerRow->addWidget(picker, 1);
    layout->addLayout(pickerRow);

    auto* caption = new QLabel(tr("Thumbnails from Camera Import are cached to speed up browsing."), tab);
    caption->setFont(theme::captionFont());
    caption->setWordWrap(true);
    setSecondary(caption);
    layout->addWidget(caption);
    layout->addWidget(new Divider(tab));

    // Starts with the size known now; the connection below replaces the text each time the model
    // reports a new byte count.
    auto* size = new QLabel(CacheSettingsModel::sizeText(cache.cacheSize()), tab);
    size->setObjectName(QStringLiteral("cacheSize"));
    connect(&cache, &CacheSettingsModel::cacheSizeChanged, size,
            [size](std::int64_t bytes) { size->setText(CacheSettingsModel::sizeText(bytes)); });
    layout->addWidget(size);

    auto* clearRow = new QHBoxLayout;
    auto* clear = new QPushButton(tr("Clear Cache"), tab);
    clear->setObjectName(QStringLiteral("clearCache"));
    // The spinner takes the button's place while clearing runs: isClearingChanged swaps which of
    // the two is visible.
    auto* spinner = new BusySpinner(16, tab);
    spinner->setObjectName(QStringLiteral("clearSpinner"));
    spinner->setVisible(false);
    clearRow->addWidget(clear);
    clearRow->addWidget(spinner);
    clearRow->addStretch(1);
    layout->addLayout(clearRow);
    connect(clear, &QPushButton::clicked, &cache, &CacheSettingsModel::clearCache);
    connect(&cache, &CacheSettingsModel::isClearingChanged, tab, [clear, spinner](bool clearing) {
        clear->setVisible(!clearing);
        spinner->setVisible(clearing);
    });
    layout->addStretch(1);
    return tab;
}

QWidget* SettingsView::makeCliTab(CliLinkInstaller& cli) {
    auto* tab = new QWidget(this);
    QVBoxLayout* layout = tabLayout(tab);
    // The link path appears here once, when the tab is built; plain text keeps any markup
    // characters in the path from being interpreted.
    auto* intro = new QLabel(tr("Install command-line tool to %1").arg(cli.linkPath()), tab);
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* button = new QPushButton(tab);
    button->setObjectName(QStringLiteral("cliButton"));
    auto* status = new QLabel(tab);
    status->setObjectName(QStringLiteral("cliStatus"));
    status->setTextFormat(Qt::PlainText);
    status->setFont(theme::fontPx(12));
    // Hidden until the installer reports a non-empty problem.
    auto* problem = new QLabel(tab);
    problem->setObjectName(QStringLiteral("cliProblem"));
    // Problems name the link's path.
    problem->setTextFormat(Qt::PlainText);
    problem->setWordWrap(true);
    problem->setFont(theme::captionFont());
    problem->setVisible(false);
    setSecondary(problem);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(button);
    buttonRow->addStretch(1);
    layout->addLayout(buttonRow);
    layout->addWidget(status);
    layout->addWidget(problem);
    layout->addStretch(1);

    // One routine sets the button text, the status and its colour from the installer's current
    // state. It runs once now and again on every stateChanged, so the tab keeps no copy of that
    // state.
    const auto update = [&cli, button, status, tab] {
        // The colours derive from the tab's palette: the label's own already holds the last state's.
        QPalette palette = tab->palette();
        if (cli.isInstalled()) {
            button->setText(tr("Remove CLI Tool"));
            status->setText(tr("✓ Installed at %1").arg(cli.linkPath()));
            palette.setColor(QPalette::WindowText, theme::systemGreen(palette));
        } else {
            button->setText(tr("Install CLI Tool"));
            status->setText(tr("Not installed"));
            palette.setColor(QPalette::WindowText, theme::secondaryText(palette));
        }
        status->setPalette(palette);
        // While the installer reports busy, the button is disabled, so a second click cannot start
        // another action.
        button->setEnabled(!cli.isBusy());
    };
    update();
    connect(&cli, &CliLinkInstaller::stateChanged, tab, update);
    // An empty text hides the label; a new click also hides it before the next action starts.
    connect(&cli, &CliLinkInstaller::problem, problem, [problem](const QString& text) {
        problem->setText(text);
        problem->setVisible(!text.isEmpty());
    });
    // The action follows the state at click time: if installed, remove; otherwise install.
    connect(button, &QPushButton::clicked, &cli, [&cli, problem] {
        problem->setVisible(false);
        if (cli.isInstalled()) {
            cli.remove();
        } else {
            cli.install();
        }
    });
    return tab;
}

QWidget* SettingsView::makeUpdatesTab(UpdateChecker& updater) {
    auto* tab = new QWidget(this);
    QVBoxLayout* layout = tabLayout(tab);
    auto* headline = new QLabel(tr("Software Updates"), tab);
    headline->setFont(theme::fontPx(13, QFont::Bold));
    layout->addWidget(headline);

    // The box starts from the stored setting, and each toggle is written straight back to the
    // checker.
    auto* automatic = new QCheckBox(tr("Automatically check for updates (weekly)"), tab);
    automatic->setObjectName(QStringLiteral("automaticChecks"));
    automatic->setChecked(updater.automaticChecks());
    connect(automatic, &QCheckBox::toggled, &updater, &UpdateChecker::setAutomaticChecks);
    layout->addWidget(automatic);

    auto* checkRow = new QHBoxLayout;
    auto* check = new QPushButton(tr("Check for Updates Now"), tab);
    check->setObjectName(QStringLiteral("checkNow"));
    // The enabled state follows canCheck here and canCheckChanged afterwards, so the button is off
    // whenever the checker says a check cannot start.
    check->setEnabled(updater.canCheck());
    connect(check, &QPushButton::clicked, &updater, [&updater] { updater.checkNow(true); });
    connect(&updater, &UpdateChecker::canCheckChanged, check, &QPushButton::setEnabled);
    checkRow->addWidget(check);
    checkRow->addStretch(1);
    layout->addLayout(checkRow);
    layout->addStretch(1);
    return tab;
}

}  // namespace ketro
