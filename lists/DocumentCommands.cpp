/*
 * Runs the list document commands over three pieces of shared state: the search list with the
 * entries, the document record with its path and its untitled and saved flags, and two file
 * dialogs. New and the close query go through saveChangesFirst(), whose false stops them before
 * the list is cleared or the window closed. Save hands an untitled document to Save As. The
 * members are references, so what they name must outlive this object.
 */
#include "DocumentCommands.h"

namespace kv {

DocumentCommands::DocumentCommands(SearchList& list, ListDocument& doc, FileDialog& openDialog,
                                   FileDialog& saveDialog, IMessages& messages, IDocumentHost& host)
    : list_(list),
      doc_(doc),
      OpenDialog1_(openDialog),
      SaveDialog1_(saveDialog),
      messages_(messages),
      host_(host) {}

std::string DocumentCommands::notSavedQuestion() const {
    return "File " + fileNamePart(doc_.ListPath) + " not saved, do you want to save it!";
}

// Only picks the name; the callers write the file. A cancelled dialog leaves ListPath as it was.
bool DocumentCommands::runSaveDialog() {
    SaveDialog1_.FileName = doc_.ListPath;
    if (!SaveDialog1_.execute()) {
        return false;
    }
    doc_.ListPath = SaveDialog1_.FileName;
    return true;
}

bool DocumentCommands::saveChangesFirst() {
    if (doc_.ListSaved) {
        return true;
    }
    switch (messages_.confirmYesNoCancel(notSavedQuestion())) {
        case Answer::Cancel:
            return false;
        case Answer::Yes:
            // Cancelling the Save dialog counts as Cancel for the whole question, so the unsaved
            // entries stay in the list.
            if (doc_.ListUntitled && !runSaveDialog()) {
                return false;
            }
            // A failed save throws: the command ends here.
            list_.saveToFile(doc_.ListPath);
            return true;
        case Answer::No:
            return true;
    }
    return true;
}

void DocumentCommands::New2Click() {
    if (!saveChangesFirst()) {
        return;
    }
    list_.clear();
    doc_.ListPath = std::string(kUntitledName);
    host_.setCaption(doc_.ListPath);
    doc_.ListUntitled = true;
    doc_.ListSaved = true;
}

void DocumentCommands::Open1Click() {
    if (!OpenDialog1_.execute()) {
        return;
    }
    const std::string path = OpenDialog1_.FileName;
    list_.loadFromFile(path);
    host_.setCaption(path);
    doc_.ListPath = path;
    host_.DoLastOpen(path);
}

void DocumentCommands::Save1Click() {
    if (doc_.ListUntitled) {
        saveAs1Click();
        return;
    }
    list_.saveToFile(doc_.ListPath);
    doc_.ListSaved = true;
}

void DocumentCommands::saveAs1Click() {
    if (!runSaveDialog()) {
        return;
    }
    list_.saveToFile(doc_.ListPath);
    host_.setCaption(doc_.ListPath);
    host_.DoLastOpen(doc_.ListPath);
    doc_.ListSaved = true;
}

bool DocumentCommands::FormCloseQuery() {
    return saveChangesFirst();
}

void DocumentCommands::fileList1Click(IFileListDialog& dialog) {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < list_.count(); ++i) {
        if (!list_.entry(i).empty()) {
            paths.push_back(EntryFilePath(list_.entry(i)));
        }
    }
    dialog.load(paths);
    if (!dialog.showModal()) {
        return;
    }
    // Reached only after OK. The entries are rebuilt from the paths alone, as "File=/a/b.txt" for
    // "/a/b.txt"; nothing else an old entry held is carried over.
    list_.clear();
    doc_.ListSaved = false;
    for (const std::string& path : dialog.paths()) {
        if (!path.empty()) {
            list_.append("File=" + path);
        }
    }
}

}  // namespace kv
