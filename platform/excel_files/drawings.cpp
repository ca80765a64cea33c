// A sheet's drawing for the in-place edit. Part of the workbook file module.
#include "platform/excel_files/drawings.h"

#include <cmath>
#include <optional>
#include <vector>

#include "platform/excel_files/content_types.h"
#include "platform/excel_files/edit_archive.h"
#include "platform/excel_files/not_editable.h"
#include "platform/excel_files/package_reader.h"
#include "platform/excel_files/part_elements.h"
#include "platform/excel_files/part_text.h"
#include "platform/excel_files/pictures.h"
#include "platform/excel_files/relationships.h"

namespace excel {

namespace {

constexpr std::string_view kDrawingNs =
    "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";
constexpr std::string_view kMainDrawingNs = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr std::string_view kDrawingType =
    "application/vnd.openxmlformats-officedocument.drawing+xml";

// The pictures as drawing anchors: at the cell under each one's top-left corner, with its offset
// there and its own size.
std::string PictureAnchors(const SheetReadView& sheet, const std::vector<std::string>& imageIds,
                           int firstId) {
    std::string out;
    const auto& pictures = sheet.Pictures();
    for (size_t i = 0; i < pictures.size(); ++i) {
        const Picture& p = *pictures[i];
        const PictureAnchor at = AnchorOf(sheet, p.left, p.top);
        auto emu = [](double points) { return std::to_string(std::llround(points * 12700)); };
        const std::string cx = emu(p.width), cy = emu(p.height);
        const std::string id = std::to_string(firstId + static_cast<int>(i));
        const std::string name = AttributeText(p.name);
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
    part.Add("oneCellAnchor", PictureAnchors(sheet, ids, 10000));
    output.Put(drawing, part.Result());
    output.Put(drawingRels, imageRels.Text());
    return drawingRelId;
}

}  // namespace excel
