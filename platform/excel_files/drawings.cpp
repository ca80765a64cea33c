// A sheet's drawing for the in-place edit. Part of the workbook file module.
#include "platform/excel_files/drawings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <set>
#include <vector>

#include "platform/excel_files/content_types.h"
#include "platform/excel_files/edit_archive.h"
#include "platform/excel_files/not_editable.h"
#include "platform/excel_files/package_reader.h"
#include "platform/excel_files/part_elements.h"
#include "platform/excel_files/part_text.h"
#include "platform/excel_files/pictures.h"
#include "platform/excel_files/relationships.h"
#include "platform/excel_files/xml_splice.h"

namespace excel {

namespace {

constexpr std::string_view kDrawingNs =
    "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";
constexpr std::string_view kMainDrawingNs = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr std::string_view kDrawingType =
    "application/vnd.openxmlformats-officedocument.drawing+xml";

// The ids and names the drawing's shapes take, which a new one must not.
struct ShapeNames {
    uint64_t largestId = 1;
    std::set<std::string> names;

    explicit ShapeNames(std::string_view drawing) {
        size_t at = 0;
        splice::Tag t;
        while (splice::NextTag(drawing, at, t)) {
            if (t.kind == splice::Tag::kEnd || !t.Is("cNvPr")) continue;
            const std::string id = splice::Attribute(t, "id").value_or("");
            uint64_t n = 0;
            if (std::from_chars(id.data(), id.data() + id.size(), n).ptr == id.data() + id.size())
                largestId = std::max(largestId, n);
            if (auto name = splice::Attribute(t, "name")) names.insert(*name);
        }
    }

    // `wanted`, or when a shape has that name, the name with the first number after its own
    // ("Picture 1" as "Picture 2") or after it (" 2") that none has.
    std::string Take(const std::string& wanted) {
        std::string name = wanted;
        size_t digits = wanted.find_last_not_of("0123456789") + 1;
        const bool numbered = digits < wanted.size() && digits > 0 && wanted[digits - 1] == ' ';
        uint64_t n = numbered ? std::strtoull(wanted.c_str() + digits, nullptr, 10) : 1;
        const std::string stem = numbered ? wanted.substr(0, digits) : wanted + " ";
        while (names.count(name)) name = stem + std::to_string(++n);
        names.insert(name);
        return name;
    }
};

// The pictures as drawing anchors: at the cell under each one's top-left corner, with its offset
// there and its own size, each with an id and a name no shape of the drawing has.
std::string PictureAnchors(const SheetReadView& sheet, const std::vector<std::string>& imageIds,
                           ShapeNames& shapes) {
    std::string out;
    const auto& pictures = sheet.Pictures();
    for (size_t i = 0; i < pictures.size(); ++i) {
        const Picture& p = *pictures[i];
        const PictureAnchor at = AnchorOf(sheet, p.left, p.top);
        auto emu = [](double points) { return std::to_string(std::llround(points * 12700)); };
        const std::string cx = emu(p.width), cy = emu(p.height);
        const std::string id = std::to_string(++shapes.largestId);
        const std::string name = AttributeText(shapes.Take(p.name));
        out += "<xdr:oneCellAnchor xmlns:xdr=\"" + std::string(kDrawingNs) + "\" xmlns:a=\"" +
               std::string(kMainDrawingNs) + "\" xmlns:r=\"" + std::string(kRelationshipNs) +
               "\"><xdr:from><xdr:col>" + std::to_string(at.col - 1) + "</xdr:col><xdr:colOff>" +
               emu(at.dx) + "</xdr:colOff><xdr:row>" + std::to_string(at.row - 1) +
               "</xdr:row><xdr:rowOff>" + emu(at.dy) + "</xdr:rowOff></xdr:from><xdr:ext cx=\"" +
               cx + "\" cy=\"" + cy + "\"/><xdr:pic><xdr:nvPicPr><xdr:cNvPr id=\"" + id +
               "\" name=\"" + name + "\" descr=\"" + name +
               "\"/><xdr:cNvPicPr><a:picLocks noChangeAspect=\"1\"/></xdr:cNvPicPr></xdr:nvPicPr>"
               "<xdr:blipFill><a:blip r:embed=\"" +
               imageIds[i] +
               "\"/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill><xdr:spPr><a:xfrm><a:off "
               "x=\"0\" y=\"0\"/><a:ext cx=\"" +
               cx + "\" cy=\"" + cy +
               "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></xdr:spPr></"
               "xdr:pic><xdr:clientData/></xdr:oneCellAnchor>";
    }
    return out;
}

}  // namespace

std::string AddPictures(EditArchive& output, ContentTypesEdit& types, const std::string& sheetPart,
                        RelsEdit& sheetRels, const SheetReadView& sheet) {
    std::string drawing, drawingRelId, text;
    for (const auto& [id, rel] : ReadRelationships(output.Input(), sheetPart))
        if (rel.type == "drawing" && !rel.external && output.Has(rel.target)) drawing = rel.target;
    if (drawing.empty()) {
        drawing = output.FreeName("xl/drawings/drawing", ".xml");
        drawingRelId = sheetRels.Add("drawing", RelativeTarget(sheetPart, drawing), false);
        text =
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<xdr:wsDr "
            "xmlns:xdr=\"" +
            std::string(kDrawingNs) + "\" xmlns:a=\"" + std::string(kMainDrawingNs) +
            "\"></xdr:wsDr>";
        types.AddOverride(drawing, kDrawingType);
    } else {
        text = output.Read(drawing);
    }
    const std::string drawingRels = RelsPartOf(drawing);
    RelsEdit imageRels(output.Has(drawingRels)
                           ? std::optional<std::string>(output.Read(drawingRels))
                           : std::nullopt);
    std::vector<std::string> ids;
    for (const auto& p : sheet.Pictures()) {
        std::string media = output.FreeName("xl/media/image", ".png");
        output.Add(media, BmpAsPng(p->bytes));
        ids.push_back(imageRels.Add("image", RelativeTarget(drawing, media), false));
    }
    // The anchors go after the drawing's own (a drawing of none may be one empty element).
    PartElements part(kAnyOrder);
    if (!part.Read(text)) throw NotEditable{"the drawing " + drawing + " has no root"};
    ShapeNames shapes(text);
    part.Add("oneCellAnchor", PictureAnchors(sheet, ids, shapes));
    output.Put(drawing, part.Result());
    output.Put(drawingRels, imageRels.Text());
    return drawingRelId;
}

}  // namespace excel
