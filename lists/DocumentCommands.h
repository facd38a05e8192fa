#pragma once
// The list document commands: New, Open, Save, Save As, the question about
// unsaved changes asked by New and by closing the window, and the file list
// command that edits the search list entry by entry.

#include <string>
#include <vector>

#include "lists/ListDocument.h"
#include "lists/SearchList.h"
#include "platform/FileDialog.h"
#include "platform/Interfaces.h"

namespace kv {

// What the commands need of the main window.
class IDocumentHost {
  public:
    virtual ~IDocumentHost() = default;
    // The caption shows the file-name part of the path.
    virtual void setCaption(const std::string& path) = 0;
    // Puts a path at the top of the recent lists.
    virtual void DoLastOpen(const std::string& path) = 0;
};

// The file list dialog as the command sees it: a list of paths.
class IFileListDialog {
  public:
    virtual ~IFileListDialog() = default;
    // Empties the edit box and the list, then fills the list.
    virtual void load(const std::vector<std::string>& paths) = 0;
    // Shows the dialog modally; true when it was closed with OK.
    virtual bool showModal() = 0;
    virtual std::vector<std::string> paths() const = 0;
};

class DocumentCommands {
  public:
    DocumentCommands(SearchList& list, ListDocument& doc, FileDialog& openDialog,
                     FileDialog& saveDialog, IMessages& messages, IDocumentHost& host);

    void New2Click();
    void Open1Click();
    void Save1Click();
    void saveAs1Click();
    // True when the window may close.
    bool FormCloseQuery();
    void fileList1Click(IFileListDialog& dialog);

    // The not-saved question's text for the current document.
    std::string notSavedQuestion() const;

  private:
    // Asks about unsaved changes and saves on Yes; false means stop.
    bool saveChangesFirst();
    // SaveDialog1, opening on ListPath; a confirmed name becomes ListPath.
    bool runSaveDialog();

    SearchList& list_;
    ListDocument& doc_;
    FileDialog& OpenDialog1_;
    FileDialog& SaveDialog1_;
    IMessages& messages_;
    IDocumentHost& host_;
};

}  // namespace kv
