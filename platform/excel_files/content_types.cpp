// The package's content types for the in-place edit. Part of the workbook file module.
#include "platform/excel_files/content_types.h"

#include "platform/excel_files/part_elements.h"
#include "platform/excel_files/xml_splice.h"
#include "runtime/strings.h"

namespace excel {

namespace {

using splice::Tag;

// True when the types part already has a Default entry whose Extension matches this one, ignoring
// case. Apply uses it so that a package already covering an extension gets no second entry.
bool HasDefault(const std::string& types, std::string_view extension) {
    size_t at = 0;
    Tag t;
    while (splice::NextTag(types, at, t))
        if (t.Is("Default") &&
            runtime::IEquals(splice::Attribute(t, "Extension").value_or(""), extension))
            return true;
    return false;
}

}  // namespace

void ContentTypesEdit::AddOverride(const std::string& part, std::string_view type) {
    overrides_.emplace_back(part, type);
}

void ContentTypesEdit::AddDefault(std::string_view extension, std::string_view type) {
    // A later AddDefault for an extension already queued, in any letter case, is dropped, so the
    // first type given is the one kept.
    for (const auto& [e, t] : defaults_)
        if (runtime::IEquals(e, extension)) return;
    defaults_.emplace_back(extension, type);
}

void ContentTypesEdit::Remove(const std::string& part) {
    removed_.push_back(part);
}

void ContentTypesEdit::RemoveDefault(std::string_view extension, std::string_view type) {
    removedDefaults_.emplace_back(extension, type);
}

// An Override for the part returns at once; otherwise the last matching Default gives the type.
// For example, "xl/media/image1.png" with no Override and a Default with Extension="PNG" gets that
// Default's ContentType, since extensions compare without case.
std::string ContentTypeOf(std::string_view types, const std::string& part) {
    size_t at = 0;
    Tag t;
    std::string fromDefault;
    const size_t dot = part.find_last_of('.');
    const std::string extension = dot == std::string::npos ? "" : part.substr(dot + 1);
    while (splice::NextTag(types, at, t)) {
        if (t.Is("Override") &&
            runtime::IEquals(splice::Attribute(t, "PartName").value_or(""), "/" + part))
            return splice::Attribute(t, "ContentType").value_or("");
        if (t.Is("Default") &&
            runtime::IEquals(splice::Attribute(t, "Extension").value_or(""), extension))
            fromDefault = splice::Attribute(t, "ContentType").value_or("");
    }
    return fromDefault;
}

std::optional<std::string> ContentTypesEdit::Apply(std::string types) const {
    std::vector<std::pair<std::string, std::string>> defaults;
    for (const auto& entry : defaults_)
        if (!HasDefault(types, entry.first)) defaults.push_back(entry);
    // Queued defaults the package already has are dropped first; when nothing is left to do,
    // nullopt tells the caller to keep the part as it was.
    if (overrides_.empty() && defaults.empty() && removed_.empty() && removedDefaults_.empty())
        return std::nullopt;
    // Removes only the first start or empty tag that matches, through the end of its element, so
    // each queued removal takes out at most one entry.
    auto erase = [&](auto&& match) {
        size_t at = 0;
        Tag t;
        while (splice::NextTag(types, at, t))
            if (t.kind != Tag::kEnd && match(t)) {
                types.erase(t.begin, splice::ElementEnd(types, t) - t.begin);
                return;
            }
    };
    // Removals run before additions, so Retype's Remove takes out the old Override and its
    // AddOverride writes the new one.
    for (const std::string& part : removed_)
        erase([&](const Tag& t) {
            return t.Is("Override") &&
                   runtime::IEquals(splice::Attribute(t, "PartName").value_or(""), "/" + part);
        });
    for (const auto& entry : removedDefaults_)
        erase([&](const Tag& t) {
            return t.Is("Default") &&
                   runtime::IEquals(splice::Attribute(t, "Extension").value_or(""), entry.first) &&
                   splice::Attribute(t, "ContentType") == entry.second;
        });
    // Added in the namespace of the root, under its prefix when it has one.
    PartElements part(kAnyOrder);
    // Without a root to add into, the result is nullopt, and the removals made on this copy are
    // discarded with it.
    if (!part.Read(types)) return std::nullopt;
    const std::string& p = part.Prefix();
    std::string added;
    for (const auto& [name, type] : overrides_)
        added += "<" + p + "Override PartName=\"/" + splice::Escape(name) + "\" ContentType=\"" +
                 type + "\"/>";
    for (const auto& [extension, type] : defaults)
        added += "<" + p + "Default Extension=\"" + extension + "\" ContentType=\"" + type + "\"/>";
    if (!added.empty()) part.Add("Override", std::move(added));
    return part.Result();
}

}  // namespace excel
