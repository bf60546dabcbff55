// The command ids of the main window's and the editor's menus. Each menu item's action
// carries its id as its object name, so the tests find an item as the menus make it.
#pragma once

#include <QString>

enum class MenuId : int {
    // The main window: File, Bitmap, Help.
    FileNew = 24329,
    FileOpen = 24330,
    FileSave = 24333,
    FileSaveAs = 24334,
    FileEdit = 544,
    Exit = 24340, // also the editor's File Exit
    BitmapNew = 540,
    BitmapOpen = 543,
    BitmapSave = 541,
    BitmapSaveAs = 542,
    BitmapPrint = 523,
    BitmapPrinterSetup = 524,
    BitmapPrinterArea = 538,
    Help = 519,
    HelpTutorial = 560,
    HelpExamples = 561,
    HelpMCI = 539,
    HelpHelp = 522,
    HelpAbout = 520,
    // The editor: File, Edit, Search, Help.
    Quit = 24341,
    EditUndo = 24325,
    EditRedo = 24319,
    EditCut = 24320,
    EditCopy = 24321,
    EditPaste = 24322,
    EditDelete = 24323,
    EditClearAll = 24324,
    EditFind = 24326,
    EditReplace = 24327,
    EditFindNext = 24328,
    HelpEdit = 576,
    HelpEditTopic = 577,
};

// The object name of the item's action.
inline QString action_name(MenuId id) { return QString::number(int(id)); }
