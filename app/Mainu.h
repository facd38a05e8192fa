#pragma once
// The main window: owns all state of the run and wires every command to the
// parts. Each command runs through one guard that shows the standard error
// report for a failure the command does not handle itself.

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/EditorCommand.h"
#include "app/FormServices.h"
#include "app/ViewsSink.h"
#include "components/About.h"
#include "components/banner.h"
#include "lists/DocumentCommands.h"
#include "lists/Filef.h"
#include "lists/ListDocument.h"
#include "lists/RecentLists.h"
#include "lists/SearchList.h"
#include "platform/DisplayFont.h"
#include "platform/FileDialog.h"
#include "platform/Interfaces.h"
#include "platform/qt/QtViews.h"
#include "platform/qt/UiBatch.h"
#include "printing/Report.h"
#include "search/Location.h"
#include "search/SearchEngine.h"
#include "settings/IniFile.h"

namespace kv {

class TPagesetup;
namespace qt {
class PreviewPane;
}  // namespace qt

class TForm1 : public QMainWindow, private IDocumentHost {
    Q_OBJECT
  public:
    // args: the command-line arguments after the program name, less the
    // toolkit's (CommandLine.h). The services are used, not owned: they
    // outlive the window.
    TForm1(const std::vector<std::string>& args, FormServices services);
    ~TForm1() override;

    // State, for the parts and for tests.
    SearchEngine& engine() { return *engine_; }
    SearchList& FilesLst() { return FilesLst_; }
    ListDocument& document() { return doc_; }
    const RecentLists& LastOpenLBx() const { return LastOpenLBx_; }
    qt::ResultsView* DisplayMmo() const { return DisplayMmo_; }
    qt::ResultsView* Displaymmo2() const { return Displaymmo2_; }
    QCheckBox* WordWrapCBx() const { return WordWrapCBx_; }
    QCheckBox* FileInfoCBx() const { return FileInfoCBx_; }
    QLineEdit* SearchStrEdt() const { return SearchStrEdt_; }
    QLineEdit* NumHitsEdt() const { return NumHitsEdt_; }
    QLabel* Statuspnl() const { return Statuspnl_; }
    // The step of the chain of result sets, at the right of the status bar.
    QLabel* Steppnl() const { return Steppnl_; }
    FileDialog& OpenResultsDialog() { return *OpenResultsDialog_; }
    FileDialog& SaveDialog2() { return *SaveDialog2_; }
    FileDialog& SaveCsvDialog() { return *SaveCsvDialog_; }
    FileDialog& SaveJsonDialog() { return *SaveJsonDialog_; }
    // The font of both results views, as stored.
    const DisplayFont& displayFont() const { return DisplayFont_; }
    FileDialog& OpenDialog1() { return *OpenDialog1_; }
    FileDialog& SaveDialog1() { return *SaveDialog1_; }
    TFileListFrm* FileListFrm() const { return FileListFrm_; }
    TReportSystem& ReportSystem1() { return *ReportSystem1_; }
    TPagesetup* Pagesetup() const { return Pagesetup_; }
    // The report's page layout.
    void ReportSystem1Print(TBaseReport& report);
    Tbanner* banner1() const { return banner1_; }
    TAbout* About2() const { return About2_; }
    QLabel* Summarypnl() const { return Summarypnl_; }
    // The context menu of a results view for one of its lines (MainuResults.cpp).
    std::unique_ptr<QMenu> resultsMenu(qt::ResultsView* view, qint64 line);

    // The match options the next Start uses, as the toggles and the Search
    // menu show them (MainuMatch.cpp).
    const MatchOptions& matchOptions() const { return matchOptions_; }
    QToolButton* matchToggle(int which) const { return matchToggles_.at(which); }

    // Commands.
    void Start_Search();
    // The refine that keeps the records not matching: Shift+Enter.
    void Start_Excluding();
    void New_Search();
    void Stop_Search();
    // A key typed in the search box: Enter (13) starts a search.
    void SearchStrEdtKeyPress(int key);
    void eXit1Click();
    void Contents1Click();
    void Searchforhelpon1Click();
    void New2Click();
    void fileList1Click();
    void Open1Click();
    void Save1Click();
    void saveAs1Click();
    void WithFileInfo1Click();
    void withOutFileInfo1Click();
    void openResults();
    void previousResults();
    void nextResults();
    void saveResultsAsCsv();
    void saveResultsAsJson();
    void paGesetup1Click();
    void Print1Click();
    void N11Click(int k);
    void Copy1Click();
    void Fonts1Click();
    void Wordwrap1Click();
    void fileInfo1Click();
    void About1Click();
    void WordWrapCBxClick();
    void FileInfoCBxClick();
    void chooseEditor();
    void SummaryClick();
    // Opens the record shown on a line of a view in the editor, at its line.
    void openRecordAt(qt::ResultsView* view, qint64 line);
    // Options, Preview: shows or hides the preview pane (MainuPreview.cpp).
    void previewClick();
    qt::PreviewPane* PreviewPane() const { return PreviewPane_; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Files and folders dropped on the window open the file list dialog
    // with them added.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void buildDesign();
    void buildMenus();
    // banner1 with its pictures, and About2 (MainuBanner.cpp).
    void buildBannerAndAbout(ILinkOpener& links);
    // Open at Line, the views' context menus and the summary (MainuResults.cpp).
    void buildResultsActions();
    // The match options' toggles in the search box and their menu items,
    // after Start Excluding in the Search menu (MainuMatch.cpp).
    void buildMatchOptions(QMenu* search);
    void RestoreMatchOptions(const ISettingsFile& ini);
    void matchOptionToggled();
    // The options of the chain's steps up to the set shown, for the report.
    std::string chainOptionsText() const;
    std::optional<Location> recordAt(qt::ResultsView* view, qint64 line) const;
    // The editor at a file's line, as Open at Line starts it.
    void openLocation(const Location& at);
    // The preview pane below the views and its menu item (MainuPreview.cpp).
    void buildPreview();
    void RestorePreview(const ISettingsFile& ini);
    void storePreview();
    void showPreview(bool on);
    // The pane shows the record at the caret of the view shown.
    void followCaret();
    // The strings of highlight_ for the pane's reader.
    void previewFirstMatch();
    // After a search or refine that began at `began`.
    void noteSearchBegan(std::int64_t began);
    void openPreviewAt(qint64 line);
    static std::int64_t nowNs();
    // The editor command of the settings, chosen and stored when there is none.
    std::string editorCommand();
    // Where the strings of the current chain (highlight_) occur in a line.
    std::vector<std::pair<std::size_t, std::size_t>> occurrences(std::string_view bytes,
                                                                 LineEdges edges = {}) const;
    QAction* action(QMenu* menu, const char* name, const char* caption,
                    std::function<void()> handler);
    // The command guard: a failure ends the command with the error report.
    void run(const std::function<void()>& command);
    // A command of the engine; a close asked for while it ran follows it.
    void runEngine(const std::function<void()>& command);
    // Previous and Next Results enabled as the chain allows, and its step.
    void showChainState();

    void FormCreate(const std::vector<std::string>& args);
    void FormShow();
    bool FormCloseQuery();
    void FormClose();
    void takeCommandLine(const std::vector<std::string>& args);
    // Folders and files of the command line become the search list, then
    // its search starts; once the window shows.
    void openStartPaths();
    void setCaption(const std::string& path) override;
    void DoLastOpen(const std::string& path) override;
    void RestoreDisplayFont(const ISettingsFile& ini);
    void applyDisplayFont();
    qt::LinesView& visibleView();
    void RestorePageSetup(const ISettingsFile& ini);
    void RestoreLastOpen(const ISettingsFile& ini);

    // Widgets of the design.
    QFrame* Panel1_ = nullptr;
    QLabel* Label1_ = nullptr;
    QLineEdit* SearchStrEdt_ = nullptr;
    QCheckBox* WordWrapCBx_ = nullptr;
    QCheckBox* FileInfoCBx_ = nullptr;
    qt::ResultsView* DisplayMmo_ = nullptr;
    qt::ResultsView* Displaymmo2_ = nullptr;
    QFrame* Panel2_ = nullptr;
    QPushButton* BitBtn1_ = nullptr;
    QPushButton* BitBtn2_ = nullptr;
    QPushButton* BitBtn5_ = nullptr;
    QPushButton* BitBtn3_ = nullptr;
    QLabel* Label2_ = nullptr;
    QLineEdit* NumHitsEdt_ = nullptr;
    QFrame* Panel3_ = nullptr;
    QLabel* Statuspnl_ = nullptr;
    QLabel* Summarypnl_ = nullptr;
    QLabel* Steppnl_ = nullptr;
    QAction* previousResultsItem_ = nullptr;
    QAction* nextResultsItem_ = nullptr;
    std::vector<QAction*> recentItems_;  // N11 to N91
    Tbanner* banner1_ = nullptr;
    qt::ImageBox* Image2_ = nullptr;
    qt::ImageBox* Image4_ = nullptr;
    TAbout* About2_ = nullptr;

    // The parts' view of the widgets.
    qt::UiBatch batch_;
    std::unique_ptr<qt::LinesView> displayView_;
    std::unique_ptr<qt::LinesView> display2View_;
    std::unique_ptr<qt::TextBox> searchBox_;
    std::unique_ptr<qt::TextBox> hitsBox_;
    std::unique_ptr<qt::StatusText> status_;
    std::unique_ptr<qt::StatusText> summary_;
    std::unique_ptr<ViewsSink> results_;
    // The services, as given.
    IMessages& messages_;
    IHelp& help_;
    IYield& yield_;
    IDialogRunner& dialogs_;
    IFontDialog& FontDialog1_;
    ILinkOpener& links_;
    IProcessStarter& processes_;
    // The settings file, opened afresh by each command that reads or writes it.
    OpenSettings openSettings_;
    std::vector<std::shared_ptr<const TextFinder>> highlight_;  // shared with the preview's reader
    MatchOptions matchOptions_;
    std::array<QToolButton*, 3> matchToggles_{};  // Match case, Whole words, Regular expression
    std::array<QAction*, 3> matchItems_{};
    bool restoringOptions_ = false;
    std::unique_ptr<IResultsSink> chainSink_;

    // State of the run.
    SearchList FilesLst_;
    RecentLists LastOpenLBx_;
    ListDocument doc_;
    DisplayFont DisplayFont_;
    std::unique_ptr<SearchEngine> engine_;
    std::unique_ptr<FileDialog> SaveDialog2_;
    std::unique_ptr<FileDialog> SaveCsvDialog_;
    std::unique_ptr<FileDialog> SaveJsonDialog_;
    std::unique_ptr<FileDialog> OpenResultsDialog_;
    std::unique_ptr<FileDialog> OpenDialog1_;
    std::unique_ptr<FileDialog> SaveDialog1_;
    std::unique_ptr<DocumentCommands> documents_;
    TFileListFrm* FileListFrm_ = nullptr;
    std::unique_ptr<TReportSystem> ReportSystem1_;
    TPagesetup* Pagesetup_ = nullptr;
    bool shownOnce_ = false;
    qt::PreviewPane* PreviewPane_ = nullptr;
    QSplitter* previewSplitter_ = nullptr;
    QAction* previewItem_ = nullptr;
    int previewHeight_ = 160;
    // When the new search that began the chain began, for the preview's
    // note on files changed since.
    std::optional<std::int64_t> searchedAtNs_;
    // From the command line, for openStartPaths().
    StartArgs start_;
    bool closeWhenIdle_ = false;
    bool closing_ = false;
};

}  // namespace kv
