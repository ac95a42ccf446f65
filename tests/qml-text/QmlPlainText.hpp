#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kestrune {

// One QML object as written: its type, its bindings by name (dotted names kept whole, grouped
// ones such as `font { bold: true }` flattened to `font.bold`) and the objects inside it.
struct QmlObject {
    struct Binding {
        std::string value;  // the expression's source text, or the bound object's type
        int line = 0;
        bool isObject = false;
    };
    std::string type;
    int line = 0;
    std::map<std::string, Binding> bindings;
    std::vector<QmlObject> children;
};

// The root object of one QML document and the inline components it declares. Throws
// std::runtime_error naming the line when the text is not QML this reader understands.
struct QmlDocument {
    QmlObject root;
    std::map<std::string, QmlObject> components;
};
QmlDocument parseQmlDocument(const std::string& text);

struct QmlTextFinding {
    std::string file;  // relative to the checked root
    int line = 0;
    std::string text;  // "file:line: Type.property: what to do"
};

// Every binding under `root` that hands a Qt Quick type text it may draw as markup: a Text or Label
// whose text is anything but a string literal without `textFormat: Text.PlainText`, a control
// whose style draws its text or title through a label of its own (buttons, delegates, menu items,
// actions, check boxes, switches, dialog and group box titles, tool tips, placeholders) unless its
// own item replaces that label. A type defined by a .qml file of the tree counts as the type it
// is built on, with the bindings its file gives it.
std::vector<QmlTextFinding> checkQmlPlainText(const std::filesystem::path& root);

}  // namespace kestrune
