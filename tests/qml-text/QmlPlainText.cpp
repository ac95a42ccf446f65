/*
 * Finds places in a tree of .qml files where text the program did not write itself could be drawn
 * as markup. Source text goes through tokenize() and Parser into a QmlDocument, a tree of objects
 * whose expressions are kept as tokens joined by single spaces. Checker walks these trees,
 * resolves an object's type down to a Qt type, gathers the bindings made by the definitions on the
 * way and applies textRules(). The spaced form is shared: isPlainFormat() compares against it and
 * writtenByTheProgram() tokenizes it again. Text the parser cannot read ends the run with an
 * exception.
 */
#include "qml-text/QmlPlainText.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace kestrune {
namespace fs = std::filesystem;
namespace {

// ---- Tokens ----------------------------------------------------------------------------------

struct Token {
    enum Kind { Name, String, Number, Punct, Regex, End } kind = End;
    std::string text;
    int line = 0;
    // Carried by the first token after a line break. skipStatement() and expression() depend on
    // it, because a QML statement may end without a ';'.
    bool newlineBefore = false;
};

// The cast is needed because isalpha is undefined for a negative char, which a byte of non-ASCII
// text can be.
bool isNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }
bool isNamePart(char c) { return isNameStart(c) || std::isdigit(static_cast<unsigned char>(c)); }

[[noreturn]] void fail(int line, const std::string& what) {
    throw std::runtime_error("line " + std::to_string(line) + ": " + what);
}

std::vector<Token> tokenize(const std::string& s) {
    static const char* const kPuncts[] = {"===", "!==", "...", "?.", "??", "&&", "||", "==", "!=",
                                          "<=", ">=", "=>", "++", "--", "+=", "-=", "*=", "/="};
    std::vector<Token> tokens;
    int line = 1;
    bool newline = true;
    std::size_t i = 0;
    const auto push = [&](Token::Kind kind, std::string text, int at) {
        tokens.push_back({kind, std::move(text), at, newline});
        newline = false;
    };
    // A '/' starts a regular expression where a value may begin, not after one.
    const auto valueEnded = [&] {
        if (tokens.empty()) return false;
        const Token& t = tokens.back();
        return t.kind != Token::Punct || t.text == ")" || t.text == "]" || t.text == "}";
    };
    while (i < s.size()) {
        const char c = s[i];
        if (c == '\n') {
            ++line;
            newline = true;
            ++i;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (s.compare(i, 2, "//") == 0) {
            while (i < s.size() && s[i] != '\n') ++i;
        } else if (s.compare(i, 2, "/*") == 0) {
            const auto end = s.find("*/", i + 2);
            if (end == std::string::npos) fail(line, "unterminated comment");
            // The line count has to include the newlines skipped here, or later errors and
            // findings would name lines too far up.
            line += static_cast<int>(std::count(s.begin() + static_cast<long>(i),
                                                s.begin() + static_cast<long>(end), '\n'));
            i = end + 2;
        } else if (c == '"' || c == '\'' || c == '`') {
            const int at = line;
            std::size_t j = i + 1;
            while (j < s.size() && s[j] != c) {
                // A backslash takes the next character with it, so an escaped quote does not end
                // the string. An escaped newline is still counted as a line.
                if (s[j] == '\\') ++j;
                if (j < s.size() && s[j] == '\n') ++line;
                ++j;
            }
            if (j >= s.size()) fail(at, "unterminated string");
            push(Token::String, s.substr(i, j + 1 - i), at);
            i = j + 1;
        } else if (c == '/' && !valueEnded()) {
            std::size_t j = i + 1;
            // Inside a class such as '[/]' a slash does not end the expression.
            bool inClass = false;
            while (j < s.size() && (inClass || s[j] != '/')) {
                if (s[j] == '\n') fail(line, "unterminated regular expression");
                if (s[j] == '\\') ++j;
                else if (s[j] == '[') inClass = true;
                else if (s[j] == ']') inClass = false;
                ++j;
            }
            // Steps over the closing slash and then over the flags, such as the 'gi' of '/a/gi'.
            ++j;
            while (j < s.size() && isNamePart(s[j])) ++j;
            push(Token::Regex, s.substr(i, j - i), line);
            i = j;
        } else if (isNameStart(c)) {
            std::size_t j = i;
            while (j < s.size() && isNamePart(s[j])) ++j;
            push(Token::Name, s.substr(i, j - i), line);
            i = j;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            // Letters are let in after the first digit, so '0x1F' and '1.5e3' are one token each.
            std::size_t j = i;
            while (j < s.size() && (isNamePart(s[j]) || s[j] == '.')) ++j;
            push(Token::Number, s.substr(i, j - i), line);
            i = j;
        } else {
            std::string punct(1, c);
            for (const char* p : kPuncts) {
                if (s.compare(i, std::char_traits<char>::length(p), p) == 0) {
                    punct = p;
                    break;
                }
            }
            push(Token::Punct, punct, line);
            i += punct.size();
        }
    }
    // The End token gives peek() a last element to rest on, and its newlineBefore stops
    // skipStatement() at the end of the text.
    tokens.push_back({Token::End, "", line, true});
    return tokens;
}

// ---- Objects ---------------------------------------------------------------------------------

bool startsUpper(const std::string& name) {
    return !name.empty() && std::isupper(static_cast<unsigned char>(name.front()));
}

// A recursive descent over the token list with pos_ as its only cursor. It keeps objects, their
// bindings and inline components, and skips functions, signals and enums by matching brackets. One
// Parser serves one document() call, as pos_ is not set back.
class Parser {
public:
    explicit Parser(const std::string& text) : tokens_(tokenize(text)) {}

    QmlDocument document() {
        while (is("import") || is("pragma")) skipStatement();
        QmlDocument doc;
        // Has to be set before the first object() call, since members() stores inline components
        // through it from whatever depth it finds them. It points into the local doc, so it is of
        // use only during this call.
        components_ = &doc.components;
        doc.root = object(qualifiedName());
        if (peek().kind != Token::End) fail(peek().line, "text after the root object");
        return doc;
    }

private:
    const Token& peek(std::size_t ahead = 0) const {
        // Looking past the end gives the End token, so callers can look ahead without checking
        // bounds.
        return tokens_[std::min(pos_ + ahead, tokens_.size() - 1)];
    }
    bool is(const char* text, std::size_t ahead = 0) const {
        const Token& t = peek(ahead);
        return (t.kind == Token::Name || t.kind == Token::Punct) && t.text == text;
    }
    // The returned reference stays good after pos_ moves on, because tokens_ does not change once
    // it is built.
    const Token& take() {
        const Token& t = peek();
        if (t.kind == Token::End) fail(t.line, "unexpected end of file");
        ++pos_;
        return t;
    }
    void expect(const char* text) {
        if (!is(text)) fail(peek().line, std::string("expected '") + text + "', found '" + peek().text + "'");
        ++pos_;
    }

    std::string qualifiedName() {
        if (peek().kind != Token::Name) fail(peek().line, "expected a name, found '" + peek().text + "'");
        std::string name = take().text;
        while (is(".") && peek(1).kind == Token::Name) {
            pos_ += 1;
            name += "." + take().text;
        }
        return name;
    }

    // Skips one bracketed run starting at the current opening bracket.
    void skipBalanced() {
        // '( a [ 1 ] )' takes the depth to 1, 2, 1 and then 0, where the loop stops. A bracket
        // inside quotes is part of a String token and does not count, and a bracket left open runs
        // into End, where take() throws.
        int depth = 0;
        do {
            const Token& t = take();
            if (t.kind != Token::Punct) continue;
            if (t.text == "{" || t.text == "(" || t.text == "[") ++depth;
            if (t.text == "}" || t.text == ")" || t.text == "]") --depth;
        } while (depth > 0);
    }

    void skipStatement() {
        take();
        while (!peek().newlineBefore && !is(";")) take();
        if (is(";")) take();
    }

    // A binding's expression runs to the end of its line: a line that starts with a name (the next
    // member) ends it unless the line before ends in an operator or a bracket is open; a ';' or the
    // object's closing brace also ends it.
    std::string expression() {
        std::string text;
        int depth = 0;
        // The first token is taken whatever line it stands on, so a value may begin on the line
        // below its colon.
        bool first = true;
        while (true) {
            const Token& t = peek();
            if (t.kind == Token::End) break;
            if (depth == 0 && !first) {
                if (t.kind == Token::Punct && (t.text == ";" || t.text == "}")) break;
                const Token& prev = tokens_[pos_ - 1];
                // Given 'width: a +' with 'b' on the next line, the '+' joins the two. A following
                // line that starts with 'height' then ends the value, because 'b' joins nothing,
                // and 'a + b' is returned.
                const bool prevJoins = prev.kind == Token::Punct && prev.text != ")" &&
                                       prev.text != "]" && prev.text != "}";
                if (t.newlineBefore && t.kind == Token::Name && !prevJoins) break;
            }
            first = false;
            if (t.kind == Token::Punct) {
                if (t.text == "(" || t.text == "[" || t.text == "{") ++depth;
                if (t.text == ")" || t.text == "]" || t.text == "}") --depth;
            }
            // The space goes between all tokens, dots included, so 'Text.PlainText' is stored as
            // 'Text . PlainText'.
            if (!text.empty()) text += ' ';
            text += take().text;
        }
        if (is(";")) take();
        return text;
    }

    // Looks ahead without consuming anything. 'Controls.Button {' is an object, while
    // 'Text.PlainText' is only a value, as neither '{' nor 'on' follows the name.
    bool objectFollows(std::size_t ahead = 0) const {
        if (peek(ahead).kind != Token::Name || !startsUpper(peek(ahead).text)) return false;
        while (peek(ahead).kind == Token::Name && is(".", ahead + 1) && peek(ahead + 2).kind == Token::Name) ahead += 2;
        return is("{", ahead + 1) || is("on", ahead + 1);
    }

    QmlObject object(const std::string& type) {
        QmlObject o;
        o.type = type;
        // Callers consume the type's name just before the call, so the token behind pos_ is the
        // last part of that name.
        o.line = tokens_[pos_ - 1].line;
        if (is("on")) {  // Behavior on x { … }
            take();
            qualifiedName();
        }
        expect("{");
        members(o, "");
        expect("}");
        return o;
    }

    // The line stored is the one the value starts on, and findings report it. An object value is
    // recorded twice: as a binding marked isObject that holds its type name, and as a child, so
    // that the check also reaches what is inside it.
    void bindValue(QmlObject& o, const std::string& name) {
        const int line = peek().line;
        if (objectFollows()) {
            QmlObject child = object(qualifiedName());
            o.bindings[name] = {child.type, line, true};
            o.children.push_back(std::move(child));
        } else if (is("[") && objectFollows(1)) {
            take();
            // The binding lists the element types, so '[Text {}, Label {}]' gives 'Text,Label'.
            // The first element decides the branch: a list that starts with anything but an
            // object, or an empty one, is read by expression() instead.
            std::string types;
            while (!is("]")) {
                QmlObject child = object(qualifiedName());
                types += (types.empty() ? "" : ",") + child.type;
                o.children.push_back(std::move(child));
                if (is(",")) take();
            }
            take();
            o.bindings[name] = {types, line, true};
        } else if (is("{")) {
            // The block is skipped first and then rebuilt from its tokens, in the same spaced form
            // that expression() returns.
            const std::size_t start = pos_;
            skipBalanced();
            std::string text;
            for (std::size_t k = start; k < pos_; ++k) text += (text.empty() ? "" : " ") + tokens_[k].text;
            o.bindings[name] = {text, line, false};
        } else {
            o.bindings[name] = {expression(), line, false};
        }
    }

    // Reads up to the closing brace and leaves it for the caller's expect(). The group is a prefix
    // for binding names: 'font { bold: true }' calls this again on the same object with 'font.',
    // which stores 'font.bold' just as the dotted spelling would.
    void members(QmlObject& o, const std::string& group) {
        while (!is("}")) {
            if (peek().kind == Token::End) fail(peek().line, "unclosed object " + o.type);
            if (is(";")) {
                take();
            } else if (is("function")) {
                take();
                while (!is("{")) take();
                skipBalanced();
            } else if (is("signal")) {
                take();
                take();
                if (is("(")) skipBalanced();
                if (is(";")) take();
            } else if (is("enum")) {
                take();
                take();
                skipBalanced();
            } else if (is("component") && peek(1).kind == Token::Name && is(":", 2)) {
                // An inline component goes into the document's map and not into o.children, which
                // is why Checker::run() visits the components separately.
                take();
                const std::string name = take().text;
                take();
                (*components_)[name] = object(qualifiedName());
            } else if ((is("readonly") || is("required") || is("default") || is("property")) && !is(":", 1)) {
                while (is("readonly") || is("required") || is("default")) take();
                // The keyword and type are optional, because 'required' may also stand before a
                // bare name. A word such as 'default' with a colon right after it does not get
                // here; it is read as an ordinary binding.
                if (is("property")) {
                    take();
                    qualifiedName();  // the type
                    // Passes over the element type of a declaration such as 'list<Item>'.
                    if (is("<")) {
                        while (!is(">")) take();
                        take();
                    }
                }
                const std::string name = take().text;
                if (is(":")) {
                    take();
                    bindValue(o, group + name);
                } else if (is(";")) {
                    take();
                }
            } else {
                const std::string name = qualifiedName();
                if (is(":")) {
                    take();
                    bindValue(o, group + name);
                } else if (startsUpper(name.substr(name.rfind('.') + 1)) || is("on")) {
                    // The capital on the last part of the name tells 'Controls.Button {' from a
                    // group such as 'anchors {'. For a name without a dot, npos + 1 wraps to 0 and
                    // the whole name is tested.
                    o.children.push_back(object(name));
                } else if (is("{")) {
                    take();
                    members(o, group + name + ".");
                    expect("}");
                } else {
                    fail(peek().line, "cannot read '" + name + " " + peek().text + "'");
                }
            }
        }
    }

    std::vector<Token> tokens_;
    std::size_t pos_ = 0;
    std::map<std::string, QmlObject>* components_ = nullptr;
};

// ---- The check -------------------------------------------------------------------------------

// A string literal, a translated one, or a choice among them: text the program itself writes.
bool writtenByTheProgram(const std::string& value) {
    const auto tokens = tokenize(value);
    // Every token is a literal, qsTr's call around one, or part of a condition whose results are
    // literals: split the choice at each top-level '?' … ':' and check only the results.
    std::vector<std::vector<Token>> results{{}};
    // Choices are split only outside brackets. 'ok ? "Yes" : qsTr("No")' leaves two results, of
    // one and of four tokens, and passes. 'qsTr("%1").arg(n)' is a single result of nine tokens
    // and fails.
    int depth = 0;
    for (const Token& t : tokens) {
        if (t.kind == Token::End) break;
        if (t.kind == Token::Punct && (t.text == "(" || t.text == "[")) ++depth;
        if (t.kind == Token::Punct && (t.text == ")" || t.text == "]")) --depth;
        if (depth == 0 && t.kind == Token::Punct && t.text == "?") {
            // This works along a chain too: 'a ? "x" : b ? "y" : "z"' drops first a and then b,
            // which leaves the three strings.
            results.back().clear();  // what came before was a condition
        } else if (depth == 0 && t.kind == Token::Punct && t.text == ":") {
            results.emplace_back();
        } else {
            results.back().push_back(t);
        }
    }
    // One result that does not fit fails the whole value, since any of them may be the one shown.
    // An empty value leaves one empty result and fails as well.
    for (const auto& result : results) {
        const bool literal = result.size() == 1 && result[0].kind == Token::String;
        const bool translated = result.size() == 4 && result[0].text == "qsTr" &&
                                result[1].text == "(" && result[2].kind == Token::String &&
                                result[3].text == ")";
        if (!literal && !translated) return false;
    }
    return true;
}

// Compares the whole value in its spaced form, so a choice between two formats does not count as
// plain, even if both are.
bool isPlainFormat(const std::string& value) {
    static const std::set<std::string> plain = {"Text . PlainText", "Label . PlainText",
                                                "TextEdit . PlainText", "TextArea . PlainText"};
    return plain.count(value) != 0;
}

// The types are Qt names without a module prefix, as resolve() returns them. A type may stand in
// several rules, as TextArea does, and each rule is then applied on its own.
struct TextRule {
    std::set<std::string> types;
    std::string property;
    // The binding that makes the property safe: a plain text format, or an own item in place of
    // the style's label. Empty: nothing does, so only program-written text may be bound.
    std::string remedy;
    std::string advice;
};

const std::vector<TextRule>& textRules() {
    static const std::vector<TextRule> rules = {
        {{"Text", "Label"}, "text", "textFormat", "set textFormat: Text.PlainText"},
        {{"TextEdit", "TextArea"}, "text", "textFormat",
         "keep textFormat at TextEdit.PlainText"},
        {{"TextField", "TextArea"}, "placeholderText", "",
         "the style draws a placeholder as markup: bind only a literal"},
        {{"Button", "ToolButton", "RoundButton", "DelayButton", "CheckBox",
          "RadioButton", "Switch", "ItemDelegate", "CheckDelegate", "SwitchDelegate",
          "RadioDelegate", "SwipeDelegate", "TabButton", "MenuItem", "MenuBarItem"},
         "text", "contentItem",
         "the style draws a control's text as markup: give it a contentItem with a plain Text"},
        {{"ToolTip"}, "text", "contentItem",
         "the style draws a tool tip as markup: give it a contentItem with a plain Text"},
        {{"Action"}, "text", "", "controls draw an action's text as markup: bind only a literal"},
        {{"Menu"}, "title", "", "a submenu draws its title as markup: bind only a literal"},
        {{"Dialog"}, "title", "header",
         "the style draws a dialog's title as markup: give it a header with a plain Text"},
        {{"GroupBox"}, "title", "label",
         "the style draws a group's title as markup: give it a label with a plain Text"},
        {{"ComboBox"}, "model", "delegate",
         "the style draws a choice as markup: give it a delegate with a plain Text"},
    };
    return rules;
}

struct Resolved {
    std::string qtType;
    std::map<std::string, QmlObject::Binding> bindings;  // the project's own files' bindings first
};

class Checker {
public:
    // QML takes a type's name from its file, so 'Caption.qml' is entered as Caption. Sorting makes
    // the order of the findings independent of the order in which the file system lists the
    // directories.
    explicit Checker(fs::path root) : root_(std::move(root)) {
        for (const auto& entry : fs::recursive_directory_iterator(root_)) {
            if (entry.is_regular_file() && entry.path().extension() == ".qml") {
                files_.push_back(entry.path());
                projectTypes_[entry.path().stem().string()] = entry.path();
            }
        }
        std::sort(files_.begin(), files_.end());
    }

    std::vector<QmlTextFinding> run() {
        for (const auto& file : files_) {
            const std::string relative = fs::relative(file, root_).generic_string();
            // This reference is held while check() may load further files through resolve(). That
            // works because adding to a std::map leaves references to its other elements valid.
            const QmlDocument& doc = document(file);
            check(doc.root, relative, doc);
            for (const auto& [name, component] : doc.components) check(component, relative, doc);
        }
        return findings_;
    }

private:
    // Parses a file on first use and keeps the result, as one definition may be needed for many
    // objects. A file that cannot be opened reads as empty text, so it fails in the parser for
    // want of a root object.
    const QmlDocument& document(const fs::path& file) {
        auto found = documents_.find(file);
        if (found != documents_.end()) return found->second;
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        try {
            return documents_.emplace(file, parseQmlDocument(text.str())).first->second;
        } catch (const std::runtime_error& error) {
            throw std::runtime_error(fs::relative(file, root_).generic_string() + ": " + error.what());
        }
    }

    // A type of the tree (an inline component or a .qml file) counts as the Qt type at the
    // bottom of its chain, with every binding its definitions make.
    Resolved resolve(const std::string& type, const QmlDocument& doc, int depth = 0) {
        // Inline components are looked up before files. definedIn moves along with the definition,
        // so that a type named inside another file is looked up among that file's own components.
        const QmlObject* definition = nullptr;
        const QmlDocument* definedIn = &doc;
        if (auto c = doc.components.find(type); c != doc.components.end()) {
            definition = &c->second;
        } else if (auto f = projectTypes_.find(type); f != projectTypes_.end() && depth < 16) {
            // The depth limit ends the chain for a file whose root has the file's own name. A
            // 'Button.qml' with a Button root finds itself 16 times, at depths 0 to 15, and then
            // counts as the Qt type Button.
            definedIn = &document(f->second);
            definition = &definedIn->root;
        }
        if (definition == nullptr) {
            const auto dot = type.rfind('.');  // QtQuick.Controls.Label and the like
            return {dot == std::string::npos ? type : type.substr(dot + 1), {}};
        }
        Resolved base = resolve(definition->type, *definedIn, depth + 1);
        // Bindings are laid on from the bottom of the chain upwards, so the definition nearest to
        // the use wins.
        for (const auto& [name, binding] : definition->bindings) base.bindings[name] = binding;
        return base;
    }

    void check(const QmlObject& o, const std::string& file, const QmlDocument& doc) {
        Resolved resolved = resolve(o.type, doc);
        for (const auto& [name, binding] : o.bindings) resolved.bindings[name] = binding;
        for (const TextRule& rule : textRules()) {
            if (!rule.types.count(resolved.qtType)) continue;
            // The property is looked for among the object's own bindings, but the remedy among the
            // resolved ones. Text bound inside a definition is thus reported there and not again
            // at each use, while a remedy set in the definition covers its uses.
            const auto bound = o.bindings.find(rule.property);
            if (bound == o.bindings.end() || bound->second.isObject) continue;
            if (writtenByTheProgram(bound->second.value)) continue;
            const auto remedy = resolved.bindings.find(rule.remedy);
            if (rule.remedy == "textFormat") {
                // With no textFormat bound anywhere along the chain, a Text is reported and a
                // TextEdit is not. The name TextEdit in rule.types is what tells the two format
                // rules apart, so it has to stay in that rule.
                const bool plain = remedy != resolved.bindings.end() && isPlainFormat(remedy->second.value);
                // TextEdit and TextArea are plain unless told otherwise.
                const bool plainByDefault = rule.types.count("TextEdit") && remedy == resolved.bindings.end();
                if (plain || plainByDefault) continue;
            } else if (!rule.remedy.empty() && remedy != resolved.bindings.end() && remedy->second.isObject) {
                continue;
            }
            // A remedy other than textFormat counts only when it is bound to an object. That
            // object is also a child of whichever object binds it, so the text inside it goes
            // through the same rules.
            report(file, bound->second.line, resolved.qtType + "." + rule.property, rule.advice);
        }
        // Any object's tool tip: the style's own ToolTip draws it.
        if (const auto tip = o.bindings.find("ToolTip.text");
            tip != o.bindings.end() && !writtenByTheProgram(tip->second.value)) {
            // The parser stores the attached property under its full dotted name, which is the key
            // looked up here. No binding is accepted as a remedy for it.
            report(file, tip->second.line, "ToolTip.text",
                   "the style draws a tool tip as markup: bind only a literal");
        }
        // Children come from the same file, so their types are resolved against the same inline
        // components.
        for (const QmlObject& child : o.children) check(child, file, doc);
    }

    void report(const std::string& file, int line, const std::string& what, const std::string& advice) {
        // The message comes out as 'pages/Main.qml:12: Text.text: set textFormat: Text.PlainText',
        // with the path relative to the root.
        findings_.push_back({file, line, file + ":" + std::to_string(line) + ": " + what + ": " + advice});
    }

    fs::path root_;
    std::vector<fs::path> files_;
    std::map<std::string, fs::path> projectTypes_;
    std::map<fs::path, QmlDocument> documents_;
    std::vector<QmlTextFinding> findings_;
};

}  // namespace

// Throws std::runtime_error with the line of the first thing it cannot read, and returns no
// partial document.
QmlDocument parseQmlDocument(const std::string& text) { return Parser(text).document(); }

// The first unreadable file ends the run with its exception, and the findings gathered up to then
// are not returned.
std::vector<QmlTextFinding> checkQmlPlainText(const fs::path& root) { return Checker(root).run(); }

}  // namespace kestrune
