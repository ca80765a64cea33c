// A part's relationships for the in-place edit. Part of the workbook file module.
#include "platform/excel_files/relationships.h"

#include <vector>

#include "platform/excel_files/xml_splice.h"

namespace excel {

using splice::Tag;

std::string RelsPartOf(const std::string& part) {
    size_t slash = part.find_last_of('/');
    std::string folder = slash == std::string::npos ? "" : part.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? part : part.substr(slash + 1);
    return folder + "_rels/" + name + ".rels";
}

std::string RelativeTarget(const std::string& from, const std::string& to) {
    auto split = [](const std::string& path) {
        std::vector<std::string> out;
        size_t at = 0;
        while (true) {
            size_t slash = path.find('/', at);
            out.push_back(path.substr(at, slash == std::string::npos ? slash : slash - at));
            if (slash == std::string::npos) break;
            at = slash + 1;
        }
        return out;
    };
    auto a = split(from), b = split(to);
    a.pop_back();  // the folder of `from`
    size_t same = 0;
    while (same < a.size() && same + 1 < b.size() && a[same] == b[same]) ++same;
    std::string out;
    for (size_t i = same; i < a.size(); ++i) out += "../";
    for (size_t i = same; i < b.size(); ++i) out += (i > same ? "/" : "") + b[i];
    return out;
}

RelsEdit::RelsEdit(std::optional<std::string> text) {
    created_ = !text;
    text_ = text ? std::move(*text)
                 : "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                   "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                   "relationships\"></Relationships>";
    size_t at = 0;
    Tag t;
    while (splice::NextTag(text_, at, t))
        if (t.kind != Tag::kEnd && t.Is("Relationship"))
            if (auto id = splice::Attribute(t, "Id")) ids_.insert(std::move(*id));
}

std::string RelsEdit::Add(std::string_view type, const std::string& target, bool external) {
    std::string id;
    do id = "rIdQ" + std::to_string(next_++);
    while (!ids_.insert(id).second);
    added_ += "<Relationship Id=\"" + id + "\" Type=\"" + std::string(kRelationshipNs) + "/" +
              std::string(type) + "\" Target=\"" + splice::Escape(target) + "\"" +
              (external ? " TargetMode=\"External\"" : "") + "/>";
    changed_ = true;
    return id;
}

void RelsEdit::Remove(std::string_view type) {
    RemoveIf([&](const Tag& t) {
        auto ty = splice::Attribute(t, "Type");
        return ty && ty->ends_with("/" + std::string(type));
    });
}

void RelsEdit::Remove(std::string_view type, const std::set<std::string>& ids) {
    if (ids.empty()) return;
    RemoveIf([&](const Tag& t) {
        auto ty = splice::Attribute(t, "Type");
        auto id = splice::Attribute(t, "Id");
        return ty && ty->ends_with("/" + std::string(type)) && id && ids.count(*id);
    });
}

template <class Drop>
void RelsEdit::RemoveIf(const Drop& drop) {
    std::string out;
    size_t at = 0, from = 0;
    Tag t;
    while (splice::NextTag(text_, at, t)) {
        if (t.kind == Tag::kEnd || !t.Is("Relationship") || !drop(t)) continue;
        const size_t end = splice::ElementEnd(text_, t);
        if (end == std::string::npos) break;
        out.append(text_, from, t.begin - from);
        at = from = end;
    }
    if (from == 0) return;
    out.append(text_, from);
    text_ = std::move(out);
    changed_ = true;
}

std::string RelsEdit::Text() const {
    if (added_.empty()) return text_;
    size_t at = 0;
    Tag root;
    if (splice::NextTag(text_, at, root) && root.kind == Tag::kEmpty)  // a list of none
        return text_.substr(0, root.end - 2) + ">" + added_ + "</" + std::string(root.name) + ">" +
               text_.substr(root.end);
    std::string out = text_;
    const size_t close = out.rfind("</");
    out.insert(close == std::string::npos ? out.size() : close, added_);
    return out;
}

}  // namespace excel
