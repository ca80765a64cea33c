// A part's relationships for the in-place edit. Part of the workbook file module.
#include "platform/excel_files/relationships.h"

#include <vector>

#include "platform/excel_files/package_reader.h"
#include "platform/excel_files/xml_splice.h"

namespace excel {

using splice::Tag;

std::string RelsPartOf(const std::string& part) {
    // Example: "xl/workbook.xml" gives folder "xl/" and name "workbook.xml". A name with no slash
    // has folder "", so the package's "" maps to "_rels/.rels".
    size_t slash = part.find_last_of('/');
    std::string folder = slash == std::string::npos ? "" : part.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? part : part.substr(slash + 1);
    return folder + "_rels/" + name + ".rels";
}

// Example: from "xl/worksheets/sheet1.xml" to "xl/media/image1.png". The folder of `from` is [xl,
// worksheets] and `to` is [xl, media, image1.png]. One segment matches, so the result is one "../"
// and then "media/image1.png".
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

namespace {

// The part a relative target names from the folder `folder` ("xl/"): "../" climbs, "./" stays.
// nullopt when it climbs out of the package.
std::optional<std::string> Resolve(std::string folder, std::string_view target) {
    // A target starting with '/' is taken from the package root, not from the part's folder.
    if (!target.empty() && target[0] == '/') {
        folder.clear();
        target.remove_prefix(1);
    }
    while (!target.empty()) {
        size_t slash = target.find('/');
        std::string_view step = target.substr(0, slash);
        if (step == "..") {
            // A ".." at the root would leave the package, so the target resolves to nullopt.
            if (folder.empty()) return std::nullopt;
            // The trailing slash is dropped first, so that find_last_of finds the slash before the
            // last folder's name.
            folder.pop_back();
            size_t up = folder.find_last_of('/');
            folder = up == std::string::npos ? "" : folder.substr(0, up + 1);
        } else if (step != "." && !step.empty()) {
            folder += std::string(step);
            if (slash != std::string_view::npos) folder += '/';
        }
        if (slash == std::string_view::npos) break;
        target.remove_prefix(slash + 1);
    }
    return folder;
}

}  // namespace

std::map<std::string, Relationship> ReadRelationships(const PackageParts& parts,
                                                      const std::string& part) {
    std::map<std::string, Relationship> out;
    const size_t slash = part.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : part.substr(0, slash + 1);
    const std::string rels = RelsPartOf(part);
    // A part without a relationships part has no relationships, which gives an empty map and not
    // an error.
    if (!parts.Has(rels)) return out;
    XmlPull xml(parts, rels);
    while (xml.Next()) {
        if (!xml.Start() || !xml.Is("Relationship")) continue;
        Relationship r;
        std::string type = xml.AttributeOr("Type");
        // The text after the last '/' of the Type is kept. With no '/' at all, npos + 1 wraps to 0
        // and the whole Type is kept.
        r.type = type.substr(type.find_last_of('/') + 1);
        r.external = xml.AttributeOr("TargetMode") == "External";
        std::string target = xml.AttributeOr("Target");
        if (r.external) {
            r.target = target;
        } else if (auto inside = Resolve(folder, target)) {
            r.target = *inside;
        } else {
            throw DamagedPackage("its part " + rels + " has a relationship to " + target +
                                 ", which lies outside the package");
        }
        // When two relationships share an Id, the later one replaces the earlier in the map.
        out[xml.AttributeOr("Id")] = std::move(r);
    }
    return out;
}

RelsEdit::RelsEdit(std::optional<std::string> text) {
    // With no text, a Relationships root with no children is made, and Created() reports it so the
    // caller can add the part.
    created_ = !text;
    text_ = text ? std::move(*text)
                 : "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                   "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                   "relationships\"></Relationships>";
    size_t at = 0;
    Tag t;
    // prefix_ is taken from the first tag, and added elements reuse it so they fall in the root's
    // namespace. Every existing Id is collected so that Add never repeats one.
    if (splice::NextTag(text_, at, t)) prefix_ = std::string(t.Prefix());
    while (splice::NextTag(text_, at, t))
        if (t.kind != Tag::kEnd && t.Is("Relationship"))
            if (auto id = splice::Attribute(t, "Id")) ids_.insert(std::move(*id));
}

std::string RelsEdit::Add(std::string_view type, const std::string& target, bool external) {
    std::string id;
    // Ids are "rIdQ" followed by a counter. Any that is already in ids_ is skipped, and the
    // counter carries over from one call to the next.
    do id = "rIdQ" + std::to_string(next_++);
    while (!ids_.insert(id).second);
    // New elements build up in added_ and go into the text only when Text() is called. The Type is
    // kRelationshipNs, then '/', then `type`.
    added_ += "<" + prefix_ + "Relationship Id=\"" + id + "\" Type=\"" +
              std::string(kRelationshipNs) + "/" + std::string(type) + "\" Target=\"" +
              splice::Escape(target) + "\"" + (external ? " TargetMode=\"External\"" : "") + "/>";
    changed_ = true;
    return id;
}

void RelsEdit::Remove(std::string_view type) {
    RemoveIf([&](const Tag& t) {
        auto ty = splice::Attribute(t, "Type");
        // A relationship matches when its Type ends in "/" followed by `type`, which is the last
        // segment as ReadRelationships reports it.
        return ty && ty->ends_with("/" + std::string(type));
    });
}

void RelsEdit::Remove(std::string_view type, const std::set<std::string>& ids) {
    // With no ids, nothing can match, so the text is not scanned.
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
        // Only start tags and empty tags of Relationship elements are offered to `drop`.
        if (t.kind == Tag::kEnd || !t.Is("Relationship") || !drop(t)) continue;
        const size_t end = splice::ElementEnd(text_, t);
        // An element whose end cannot be found stops the scan, and the text after it is kept as it
        // is.
        if (end == std::string::npos) break;
        out.append(text_, from, t.begin - from);
        at = from = end;
    }
    // The root tag always comes before any Relationship, so a relationship cannot start at offset
    // 0. A from of 0 therefore means nothing was dropped, and text_ and changed_ stay as they
    // were.
    if (from == 0) return;
    out.append(text_, from);
    text_ = std::move(out);
    changed_ = true;
}

std::string RelsEdit::Text() const {
    if (added_.empty()) return text_;
    size_t at = 0;
    Tag root;
    // An empty root such as "<Relationships .../>" loses its "/>" (end - 2) and gets ">", the
    // added elements and its own end tag.
    if (splice::NextTag(text_, at, root) && root.kind == Tag::kEmpty)  // a list of none
        return text_.substr(0, root.end - 2) + ">" + added_ + "</" + std::string(root.name) + ">" +
               text_.substr(root.end);
    std::string out = text_;
    // Otherwise the added elements go just before the last "</", the root's end tag.
    const size_t close = out.rfind("</");
    out.insert(close == std::string::npos ? out.size() : close, added_);
    return out;
}

}  // namespace excel
