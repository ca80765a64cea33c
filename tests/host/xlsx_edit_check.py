#!/usr/bin/python3
# Compares a workbook the host wrote from a user's .xlsx with that input, with Python's zip and XML
# readers and openpyxl: what the run did not change must be as it was.
#   xlsx_edit_check.py INPUT OUTPUT SHEET NAME BLOCK [LINKED] [--default-font=PLAIN [--fods=FODS]]
#   xlsx_edit_check.py --matrix ROWS.json   (the rules every output keeps: see "--matrix" below)
# SHEET is the part of the sheet the run changed, NAME its name, BLOCK the cells it wrote
# ("B1:C4"), LINKED the cells it gave links (the file's links there go, all others stay). PLAIN
# names the cells of the block it wrote in the book's default font ("B2:C4"): they and the cells
# the book showed in that font must show it, as openpyxl and LibreOffice read the output; FODS is
# LibreOffice's flat save of OUTPUT (soffice --convert-to fods), made here when not given. Prints
# one line per fault, then "selection: PANE ACTIVE SQREF" (the sheet's selection as written) and,
# last, "cells:" with the block's values and formulas and the sheet's links ("C2>": the address,
# or "#" and the place) as openpyxl reads them (JSON).
import copy
import csv
import datetime
import json
import math
import os
import posixpath
import re
import subprocess
import sys
import tempfile
import zipfile
import xml.etree.ElementTree as ET

import openpyxl
from openpyxl.formula.translate import Translator
from openpyxl.utils.cell import (coordinate_from_string, column_index_from_string, get_column_letter,
                                 range_boundaries)

M = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
R = "{http://schemas.openxmlformats.org/package/2006/relationships}"
RID = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id"
STYLE = "{urn:oasis:names:tc:opendocument:xmlns:style:1.0}"
TABLE = "{urn:oasis:names:tc:opendocument:xmlns:table:1.0}"
FO = "{urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0}"
SVG = "{urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0}"

# The sheet's elements the run may change: its cells, their extent, the column widths Get Data
# sets, the merges it removes, the links it adds, its drawing, a protection it removes.
CHANGEABLE = {"sheetData", "dimension", "cols", "mergeCells", "hyperlinks", "drawing",
              "sheetProtection", "sheetViews"}

faults = []


def canon(element):
    return ET.canonicalize(ET.tostring(element))


def rels_part(part):
    folder, name = posixpath.split(part)
    return posixpath.join(folder, "_rels", name + ".rels")


def targets(z, part):
    """The parts the part's relationships name, by type's last segment."""
    out = {}
    name = rels_part(part)
    if name not in z.namelist():
        return out
    for rel in ET.fromstring(z.read(name)).iter(R + "Relationship"):
        if rel.get("TargetMode") == "External":
            continue
        target = posixpath.normpath(posixpath.join(posixpath.dirname(part), rel.get("Target")))
        out.setdefault(rel.get("Type").rsplit("/", 1)[1], []).append(target.lstrip("/"))
    return out


def numbered_cells(root):
    """The sheet's cells by reference, each given the reference it has where the file leaves it
    out (a row follows the row before it, a cell the cell before it in its row)."""
    out = {}
    row = 0
    for r in root.iter(M + "row"):
        row = int(r.get("r")) if r.get("r") else row + 1
        col = 0
        for c in r.iter(M + "c"):
            col = column_index_from_string(coordinate_from_string(c.get("r"))[0]) \
                if c.get("r") else col + 1
            c.set("r", get_column_letter(col) + str(row))
            out[c.get("r")] = c
    return out


def check_links(zin, zout, sheet, old, new, linked):
    """The file's links outside the cells the run linked as they were, in their order, none of
    its links of those cells left, and the sheet's relationships of links those that are there
    name, the kept ones as they were."""
    c1, r1, c2, r2 = range_boundaries(linked)
    def inside(link):
        col, row, _, _ = range_boundaries(link.get("ref"))
        return c1 <= col <= c2 and r1 <= row <= r2
    old_links, new_links = list(old.iter(M + "hyperlink")), list(new.iter(M + "hyperlink"))
    if [canon(e) for e in old_links if not inside(e)] != \
            [canon(e) for e in new_links if not inside(e)]:
        faults.append("the links outside the cells the run linked changed")
    replaced = {canon(e) for e in old_links if inside(e)}
    for e in new_links:
        if canon(e) in replaced:
            faults.append(f"the file's link at {e.get('ref')} is still there")
    def rels(z):
        name = rels_part(sheet)
        if name not in z.namelist():
            return {}
        return {r.get("Id"): canon(r) for r in ET.fromstring(z.read(name)).iter(R + "Relationship")
                if r.get("Type").endswith("/hyperlink")}
    rels_old, rels_new = rels(zin), rels(zout)
    named = {e.get(RID) for e in new_links if e.get(RID)}
    if set(rels_new) != named:
        faults.append(f"link relationships {sorted(rels_new)} where the links name {sorted(named)}")
    for rid in set(rels_new) & set(rels_old):
        if rels_new[rid] != rels_old[rid]:
            faults.append(f"the link relationship {rid} changed")


def cells_of(ref):
    c1, r1, c2, r2 = range_boundaries(ref)
    return [get_column_letter(c) + str(r) for r in range(r1, r2 + 1) for c in range(c1, c2 + 1)]


def default_font(styles):
    """The font id, name and size of the book's default cell style."""
    base = styles.find(M + "cellStyleXfs")
    font_id = int(base[0].get("fontId", "0")) if base is not None and len(base) else 0
    font = styles.find(M + "fonts")[font_id]
    return font_id, font.find(M + "name").get("val"), float(font.find(M + "sz").get("val"))


def flat_save(path):
    """LibreOffice's flat ODF save of the book, parsed."""
    with tempfile.TemporaryDirectory() as out:
        subprocess.run(["soffice", "-env:UserInstallation=file://" + os.path.join(out, "profile"),
                        "--headless", "--norestore", "--convert-to", "fods", "--outdir", out,
                        path],
                       check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        name = os.path.splitext(os.path.basename(path))[0] + ".fods"
        return ET.parse(os.path.join(out, name)).getroot()


def libreoffice_fonts(doc, sheet_name, refs):
    """The font name and size of each cell as LibreOffice read the book (doc, its flat ODF save):
    each cell's style (or its row's or column's default) followed to the default style."""
    faces = {f.get(STYLE + "name"): f.get(SVG + "font-family").strip("'\"")
             for f in doc.iter(STYLE + "font-face")}
    styles, default = {}, {}
    for s in doc.iter():
        if s.tag not in (STYLE + "style", STYLE + "default-style"):
            continue
        if s.get(STYLE + "family") != "table-cell":
            continue
        text = s.find(STYLE + "text-properties")
        props = {} if text is None else {k: v for k, v in text.attrib.items()
                                         if k in (STYLE + "font-name", FO + "font-size")}
        if s.tag == STYLE + "default-style":
            default = props
        else:
            styles[s.get(STYLE + "name")] = (s.get(STYLE + "parent-style-name"), props)

    def font(style):
        found, seen = {}, set()
        while style in styles and style not in seen:
            seen.add(style)
            parent, props = styles[style]
            found = {**props, **found}
            style = parent
        found = {**default, **found}
        size = found.get(FO + "font-size", "")
        face = found.get(STYLE + "font-name")
        return faces.get(face, face), float(size[:-2]) if size.endswith("pt") else None

    table = next(t for t in doc.iter(TABLE + "table") if t.get(TABLE + "name") == sheet_name)
    columns = []
    for col in table.iter(TABLE + "table-column"):
        columns += [col.get(TABLE + "default-cell-style-name")] * int(
            col.get(TABLE + "number-columns-repeated", "1"))
    wanted = [(ref, column_index_from_string(col), row)
              for ref, (col, row) in ((ref, coordinate_from_string(ref)) for ref in refs)]
    out, r = {}, 0
    for row in table.iter(TABLE + "table-row"):
        rows = int(row.get(TABLE + "number-rows-repeated", "1"))
        c = 0
        for cell in row:
            if cell.tag not in (TABLE + "table-cell", TABLE + "covered-table-cell"):
                continue
            n = int(cell.get(TABLE + "number-columns-repeated", "1"))
            for ref, col_at, row_at in wanted:
                if r < row_at <= r + rows and c < col_at <= c + n:
                    style = (cell.get(TABLE + "style-name")
                             or row.get(TABLE + "default-cell-style-name")
                             or (columns[col_at - 1] if col_at <= len(columns) else None)
                             or "Default")
                    out[ref] = font(style)
            c += n
        r += rows
    return out


def check_default_font(source, written, styles, sheet, sheet_name, block, plain, fods):
    """The cells the book showed in its default font and those of the run's cells written in it
    show that font, as openpyxl and LibreOffice read the output."""
    zin = zipfile.ZipFile(source)
    s_old = ET.fromstring(zin.read(styles))
    font_id, name, size = default_font(s_old)
    xfs = s_old.find(M + "cellXfs")
    inside = set(cells_of(block))
    refs = [ref for ref, c in numbered_cells(ET.fromstring(zin.read(sheet))).items()
            if ref not in inside and int(xfs[int(c.get("s", "0"))].get("fontId", "0")) == font_id]
    refs += cells_of(plain) if plain else []
    ws = openpyxl.load_workbook(written)[sheet_name]
    shown = {"openpyxl": {ref: (ws[ref].font.name, float(ws[ref].font.sz or 0)) for ref in refs},
             "LibreOffice": libreoffice_fonts(ET.parse(fods).getroot() if fods
                                              else flat_save(written), sheet_name, refs)}
    for reader, fonts in shown.items():
        for ref in refs:
            got = fonts.get(ref)
            if got != (name, size):
                shows = f"{got[0]} {got[1]:g}" if got and got[1] else str(got)
                faults.append(f"{reader} shows cell {ref} in {shows}, not the book's default font "
                              f"{name} {size:g}")


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    options = dict(a[2:].split("=", 1) for a in sys.argv[1:] if a.startswith("--"))
    source, written, sheet, sheet_name, block = args[:5]
    linked = args[5] if len(args) > 5 else None
    zin, zout = zipfile.ZipFile(source), zipfile.ZipFile(written)
    if zout.testzip() is not None:
        faults.append("the output's zip is damaged")
    book = targets(zin, "xl/workbook.xml")
    changeable = {sheet, rels_part(sheet), "[Content_Types].xml", "xl/workbook.xml",
                  rels_part("xl/workbook.xml")}
    changeable.update(book.get("styles", []) + book.get("calcChain", []))
    for drawing in targets(zin, sheet).get("drawing", []):
        changeable.update({drawing, rels_part(drawing)})
    names_out = set(zout.namelist())
    for name in zin.namelist():
        if name in changeable:
            continue
        if name not in names_out:
            faults.append(f"part {name} is missing")
        elif zin.read(name) != zout.read(name):
            faults.append(f"part {name} changed")
    for name in names_out - set(zin.namelist()):
        if not (name.startswith("xl/media/") or name.startswith("xl/drawings/")
                or name == rels_part(sheet)):
            faults.append(f"part {name} was added")

    # The sheet's elements outside its cells, as they were, in their order.
    old, new = ET.fromstring(zin.read(sheet)), ET.fromstring(zout.read(sheet))
    kept_old = [(e.tag[len(M):], canon(e)) for e in old if e.tag[len(M):] not in CHANGEABLE]
    kept_new = [(e.tag[len(M):], canon(e)) for e in new if e.tag[len(M):] not in CHANGEABLE]
    if [n for n, _ in kept_old] != [n for n, _ in kept_new]:
        faults.append("the sheet's elements outside its cells are not those it had")
    for (name, a), (_, b) in zip(kept_old, kept_new):
        if a != b:
            faults.append(f"the sheet's element {name} changed")

    # The views as they were but for the selection the run left (the first view's first one).
    def views(root):
        found = root.find(M + "sheetViews")
        if found is None:
            return None, None
        found = copy.deepcopy(found)
        view = found.find(M + "sheetView")
        selection = None if view is None else view.find(M + "selection")
        if selection is not None:
            view.remove(selection)
        return canon(found), selection
    (old_views, _), (new_views, selection) = views(old), views(new)
    if old_views != new_views:
        faults.append("the sheet's views changed")

    # The merges in the block are gone, the others kept; a protection without a password is gone.
    def merges(root):
        return [m.get("ref") for m in root.iter(M + "mergeCell")]
    def in_block(ref):
        a, b, c, d = range_boundaries(ref)
        return not (c < c1 or a > c2 or d < r1 or b > r2)
    c1, r1, c2, r2 = range_boundaries(block)
    if merges(new) != [m for m in merges(old) if not in_block(m)]:
        faults.append(f"merges {merges(new)} where the book had {merges(old)}")
    if new.find(M + "sheetProtection") is not None:
        faults.append("the sheet is still protected")

    if linked:
        check_links(zin, zout, sheet, old, new, linked)

    # Every cell outside the block as it was, its style number included.
    new_cells = numbered_cells(new)
    for c in numbered_cells(old).values():
        col, row = coordinate_from_string(c.get("r"))
        col = column_index_from_string(col)
        if c1 <= col <= c2 and r1 <= row <= r2:
            continue
        if c.get("r") not in new_cells:
            faults.append(f"cell {c.get('r')} is missing")
        elif canon(c) != canon(new_cells[c.get("r")]):
            faults.append(f"cell {c.get('r')} changed")

    # The style records that were there never change: new ones come after them.
    styles = book["styles"][0]
    s_old, s_new = ET.fromstring(zin.read(styles)), ET.fromstring(zout.read(styles))
    for kind in ("numFmts", "fonts", "fills", "borders", "cellXfs", "cellStyleXfs", "dxfs"):
        a, b = s_old.find(M + kind), s_new.find(M + kind)
        if a is None:
            continue
        if b is None or [canon(e) for e in a] != [canon(e) for e in b][:len(a)]:
            faults.append(f"the styles' {kind} changed")

    if "default-font" in options:
        check_default_font(source, written, styles, sheet, sheet_name, block,
                           options["default-font"], options.get("fods"))

    # The block's cells: each one's value as saved, and its formula ("B2=").
    cells = {}
    for data_only, suffix in ((True, ""), (False, "=")):
        ws = openpyxl.load_workbook(written, data_only=data_only)[sheet_name]
        for row in ws.iter_rows(min_row=r1, max_row=r2, min_col=c1, max_col=c2):
            for cell in row:
                if data_only or cell.data_type == "f":
                    cells[cell.coordinate + suffix] = "" if cell.value is None else str(cell.value)
        for row in ws.iter_rows():
            for cell in row:
                if data_only and cell.hyperlink:
                    link = cell.hyperlink
                    cells[cell.coordinate + ">"] = link.target or "#" + (link.location or "")
    for fault in faults:
        print(fault)
    if selection is not None:
        print(f"selection: {selection.get('pane', 'topLeft')} {selection.get('activeCell')} "
              f"{selection.get('sqref')}")
    print("cells:" + json.dumps(cells, sort_keys=True))



# ---- The rules every output keeps (the edit matrix: xlsx_edit_check.py --matrix ROWS.json) ----
# ROWS.json is a list of runs, each {"name", "input", "output", "block": the cells the run writes
# ("B1:D4", or "" for none), "active": the cell the run leaves selected ("" for the input's),
# "picture": the cell a map picture is anchored at ("" for none), "columns": the columns whose
# width the run sets ("B:D" or ""), "fods": LibreOffice's flat save of the output, computed again
# on loading, "linked": the cells the run gives links ("D2:D4" or ""), "headings": the headings it
# writes ("B1:D1" or "")}, or a chain of runs, {"name", "chain": each run's "step", "block",
# "input", "output", "rc" and "said", and the same run's "original_input", "original",
# "original_rc" and "original_said" on the original book} (see check_chain). Prints one JSON line
# a run: {"name", "faults"}.
CT_NS = "{http://schemas.openxmlformats.org/package/2006/content-types}"
XDR = "{http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing}"
OFFICE = "{urn:oasis:names:tc:opendocument:xmlns:office:1.0}"
CALCEXT = "{urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0}"
TEXT = "{urn:oasis:names:tc:opendocument:xmlns:text:1.0}"
DRAW = "{urn:oasis:names:tc:opendocument:xmlns:drawing:1.0}"
MAIN_TYPE = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"
OFFICE_TYPE = "application/vnd.openxmlformats-officedocument."
# The content type a part reached by a relationship of its kind must have.
PART_TYPES = {"worksheet": "spreadsheetml.worksheet+xml", "styles": "spreadsheetml.styles+xml",
              "sharedStrings": "spreadsheetml.sharedStrings+xml",
              "calcChain": "spreadsheetml.calcChain+xml", "table": "spreadsheetml.table+xml",
              "comments": "spreadsheetml.comments+xml", "drawing": "drawing+xml",
              "chart": "drawingml.chart+xml"}

# CT_Worksheet's children, CT_Workbook's and CT_SheetView's, in the schema's order.
WORKSHEET_ORDER = (
    "sheetPr dimension sheetViews sheetFormatPr cols sheetData sheetCalcPr sheetProtection "
    "protectedRanges scenarios autoFilter sortState dataConsolidate customSheetViews mergeCells "
    "phoneticPr conditionalFormatting dataValidations hyperlinks printOptions pageMargins "
    "pageSetup headerFooter rowBreaks colBreaks customProperties cellWatches ignoredErrors "
    "smartTags drawing legacyDrawing legacyDrawingHF drawingHF picture oleObjects controls "
    "webPublishItems tableParts extLst").split()
WORKBOOK_ORDER = (
    "fileVersion fileSharing workbookPr workbookProtection bookViews sheets functionGroups "
    "externalReferences definedNames calcPr oleSize customWorkbookViews pivotCaches smartTagPr "
    "smartTagTypes webPublishing fileRecoveryPr webPublishObjects extLst").split()
VIEW_ORDER = "pane selection pivotSelection extLst".split()
# Lists of a sheet the schema wants one child in at least.
NOT_EMPTY = {"mergeCells", "hyperlinks", "cols", "dataValidations", "conditionalFormatting"}


def local(tag):
    return tag.rsplit("}", 1)[-1]


def resolve(part, target):
    if target.startswith("/"):
        return target.lstrip("/")
    return posixpath.normpath(posixpath.join(posixpath.dirname(part), target))


class Book:
    """A package read for the rules: its parts, the workbook's sheets and their cells."""

    def __init__(self, path, faults):
        self.z = zipfile.ZipFile(path)
        self.names = set(self.z.namelist())
        self.faults = faults
        self.roots = {}
        root_rels = self.rels("")
        self.workbook = next((t for kind, t in root_rels if kind == "officeDocument"),
                             "xl/workbook.xml")
        book = self.root(self.workbook)
        self.rel = {}
        for kind, target, rid in self.rels(self.workbook, with_ids=True):
            self.rel[rid] = (kind, target)
        self.sheets = []  # (name, part)
        self.tabs = []  # (name, part) of every sheet with a tab: worksheets and chart sheets
        if book is not None:
            for sheet in book.iter(M + "sheet"):
                kind, part = self.rel.get(sheet.get(RID), ("", ""))
                if kind == "worksheet":
                    self.sheets.append((sheet.get("name"), part))
                if kind in ("worksheet", "chartsheet"):
                    self.tabs.append((sheet.get("name"), part))
        pr = None if book is None else book.find(M + "workbookPr")
        self.date1904 = pr is not None and pr.get("date1904", "0") in ("1", "true")
        strings = self.targets(self.workbook, "sharedStrings")
        sst = self.root(strings[0]) if strings else None
        self.strings = [] if sst is None else [
            "".join(t.text or "" for t in si.iter(M + "t")) for si in sst.findall(M + "si")]
        styles = self.targets(self.workbook, "styles")
        self.styles = self.root(styles[0]) if styles else None

    def root(self, name):
        if name not in self.roots:
            root = None
            if name in self.names:
                try:
                    root = ET.fromstring(self.z.read(name))
                except ET.ParseError as e:
                    self.faults.append(f"part {name} is no XML: {e}")
            self.roots[name] = root
        return self.roots[name]

    def rels(self, part, with_ids=False):
        root = self.root(rels_part(part) if part else "_rels/.rels")
        out = []
        for rel in [] if root is None else root.iter(R + "Relationship"):
            if rel.get("TargetMode") == "External":
                continue
            item = (rel.get("Type", "").rsplit("/", 1)[-1], resolve(part, rel.get("Target", "")))
            out.append(item + (rel.get("Id"),) if with_ids else item)
        return out

    def targets(self, part, kind):
        return [t for k, t in self.rels(part) if k == kind]

    def cells(self, part):
        """The sheet's cells by reference: (value, formula, style), shared formulas written out,
        and the cells of its array blocks."""
        root = self.root(part)
        out, shared, arrays = {}, {}, []
        if root is None:
            return out, arrays
        for ref, c in numbered_cells(copy.deepcopy(root)).items():
            f, v = c.find(M + "f"), c.find(M + "v")
            kind = c.get("t", "n")
            if kind == "s" and v is not None and v.text and int(v.text) < len(self.strings):
                value = self.strings[int(v.text)]
            elif kind == "inlineStr":
                value = "".join(t.text or "" for t in c.iter(M + "t"))
            else:
                value = None if v is None or v.text is None else (kind, v.text)
            formula = None
            if f is not None:
                formula = f.text
                if f.get("t") == "shared":
                    if f.text:
                        shared[f.get("si")] = (f.text, ref)
                    elif f.get("si") in shared:
                        text, origin = shared[f.get("si")]
                        formula = Translator("=" + text, origin=origin).translate_formula(ref)[1:]
                if f.get("t") == "array" and f.get("ref"):
                    arrays.append(range_boundaries(f.get("ref")))
            out[ref] = (value, formula, c.get("s", "0"), kind)
        return out, arrays

    def xf(self, index):
        """The font (name, size, bold, italic), the fill and the border lines a cell format
        shows; a list the part lacks shows its defaults (the first font, no fill or border)."""
        if self.styles is None:
            return None
        def record(list_name, i):
            found = self.styles.find(M + list_name)
            if found is None:
                return None if i == 0 else "missing"
            return found[i] if i < len(found) else "missing"
        xf = record("cellXfs", int(index))
        if xf == "missing":
            return "missing"
        def at(name):
            return 0 if xf is None else int(xf.get(name, "0"))
        font, fill, border = record("fonts", at("fontId")), record("fills", at("fillId")), \
            record("borders", at("borderId"))
        if "missing" in (font, fill, border):
            return "missing"
        shown_font = ("Calibri", 11.0, False, False)  # what readers show without a font list
        if font is not None:
            name, size = font.find(M + "name"), font.find(M + "sz")
            flag = lambda tag: font.find(M + tag) is not None and \
                font.find(M + tag).get("val", "1") not in ("0", "false")
            shown_font = (None if name is None else name.get("val"),
                          None if size is None else float(size.get("val")), flag("b"), flag("i"))
        shown_fill = None
        pattern = None if fill is None else fill.find(M + "patternFill")
        if pattern is not None and pattern.get("patternType", "none") not in ("none", "gray125"):
            color = pattern.find(M + "fgColor")
            shown_fill = (pattern.get("patternType"), None if color is None else color.get("rgb"))
        lines = () if border is None else tuple(
            (local(side.tag), side.get("style")) for side in border if side.get("style"))
        return shown_font, shown_fill, lines

    def font_colour(self, index):
        """The colour element of a cell format's font (its attributes), None for automatic."""
        xfs = None if self.styles is None else self.styles.find(M + "cellXfs")
        fonts = None if self.styles is None else self.styles.find(M + "fonts")
        if xfs is None or fonts is None or int(index) >= len(xfs):
            return None
        font = fonts[int(xfs[int(index)].get("fontId", "0"))]
        color = font.find(M + "color")
        return None if color is None or color.get("auto") in ("1", "true") else dict(color.attrib)


def place_style(root, ref):
    """The style a cell without a record of its own shows: its row's, else its column's."""
    col, row = coordinate_from_string(ref)
    col = column_index_from_string(col)
    for r in root.iter(M + "row"):
        if r.get("r") == str(row) and r.get("customFormat") in ("1", "true"):
            return r.get("s", "0")
    for c in root.iter(M + "col"):
        if int(c.get("min")) <= col <= int(c.get("max")) and c.get("style"):
            return c.get("style")
    return "0"


def widths(root):
    out = {}
    for c in [] if root is None else root.iter(M + "col"):
        for i in range(int(c.get("min")), min(int(c.get("max")), 200) + 1):
            out[i] = (c.get("width"), c.get("style"), c.get("hidden") in ("1", "true"))
    return out


def in_rect(ref, rect):
    if rect is None:
        return False
    col, row = coordinate_from_string(ref)
    c1, r1, c2, r2 = rect
    return c1 <= column_index_from_string(col) <= c2 and r1 <= row <= r2


def check_package(old, new, run, faults):
    """Untouched parts as they were, relationships that resolve, a content type for each part."""
    sheet = old.sheets[0][1]
    changeable = {sheet, rels_part(sheet), "[Content_Types].xml", old.workbook,
                  rels_part(old.workbook)}
    changeable.update(old.targets(old.workbook, "styles") + old.targets(old.workbook, "calcChain"))
    for book in (old, new):
        for kind, target in book.rels(sheet):
            if kind in ("drawing", "table"):
                changeable.update({target, rels_part(target)})
    macro_gone = run["output"].lower().endswith(".xlsx")
    # Another sheet's tab may lose its mark when the run's sheet takes it.
    def unmarked(book, name):
        root = copy.deepcopy(book.root(name))
        for view in root.iter(M + "sheetView"):
            view.attrib.pop("tabSelected", None)
        return canon(root)
    other_sheets = {part for _, part in old.tabs} - {sheet}
    for name in old.names - changeable:
        if name not in new.names:
            if not (macro_gone and name.endswith("vbaProject.bin")):
                faults.append(f"part {name} is missing")
        elif old.z.read(name) != new.z.read(name) and (
                name not in other_sheets or unmarked(old, name) != unmarked(new, name)):
            faults.append(f"part {name} changed")
    types = new.root("[Content_Types].xml")
    extensions = [d.get("Extension", "").lower() for d in types.iter(CT_NS + "Default")]
    defaults = set(extensions)
    if len(defaults) != len(extensions):
        faults.append(f"the content types give an extension two defaults: {sorted(extensions)}")
    overrides = {o.get("PartName", "").lstrip("/"): o.get("ContentType")
                 for o in types.iter(CT_NS + "Override")}
    for name in new.names:
        if name.endswith("/") or name == "[Content_Types].xml":
            continue
        if name not in overrides and name.rsplit(".", 1)[-1].lower() not in defaults:
            faults.append(f"part {name} has no content type")
        if name.endswith(".rels"):
            source = name.replace("_rels/", "")[:-len(".rels")]
            for kind, target in new.rels(source if source else ""):
                if target not in new.names:
                    faults.append(f"the {kind} relationship of {source or 'the package'} names "
                                  f"{target}, which is not there")
                elif kind in PART_TYPES and overrides.get(target) != OFFICE_TYPE + PART_TYPES[kind]:
                    faults.append(f"the {kind} part {target} has the content type "
                                  f"{overrides.get(target)}")
    for name in overrides:
        if name not in new.names:
            faults.append(f"the content types name {name}, which is not there")
    main = overrides.get(new.workbook)
    if macro_gone and (main != MAIN_TYPE or any(n.endswith("vbaProject.bin") for n in new.names)):
        faults.append(f"the .xlsx is a macro book ({main})")
    if run["output"].lower().endswith(".xlsm") and "macroEnabled" not in (main or ""):
        faults.append(f"the .xlsm is no macro book ({main})")


def check_order(book, faults):
    """Children in the schema's order, counts that equal the children, no empty lists."""
    def ordered(root, order, what):
        at = 0
        for child in root:
            name = local(child.tag)
            if name not in order:
                continue
            if order.index(name) < at:
                faults.append(f"{what}: {name} after {order[at]}")
            at = max(at, order.index(name))
    root = book.root(book.workbook)
    if root is not None:
        ordered(root, WORKBOOK_ORDER, book.workbook)
    for _, part in book.sheets:
        root = book.root(part)
        if root is None:
            continue
        ordered(root, WORKSHEET_ORDER, part)
        for view in root.iter(M + "sheetView"):
            ordered(view, VIEW_ORDER, part + " sheetView")
        for child in root:
            if local(child.tag) in NOT_EMPTY and len(child) == 0:
                faults.append(f"{part}: an empty {local(child.tag)}")
    for name in sorted(book.names):
        if not name.endswith(".xml"):
            continue
        root = book.root(name)
        for e in [] if root is None else root.iter():
            if local(e.tag) == "sst":
                counted, wanted = e.get("uniqueCount"), len(e)
            elif e.get("count") is not None and e.tag.startswith(M):
                counted, wanted = e.get("count"), len(e)
            else:
                continue
            if counted is not None and int(counted) != wanted:
                faults.append(f"{name}: {local(e.tag)} counts {counted} of {wanted}")


def active_selection(root):
    view = root.find(f"{M}sheetViews/{M}sheetView")
    if view is None:
        return "topLeft", None
    pane = view.find(M + "pane")
    active = "topLeft" if pane is None else pane.get("activePane", "topLeft")
    for selection in view.findall(M + "selection"):
        if selection.get("pane", "topLeft") == active:
            return active, selection.get("activeCell", "A1")
    return active, None


def check_selection(old, new, run, faults):
    sheet = old.sheets[0][1]
    wanted = run["active"] or active_selection(old.root(sheet))[1] or "A1"
    pane, cell = active_selection(new.root(sheet))
    if (cell or "A1") != wanted:
        faults.append(f"the active pane ({pane}) selects {cell}, not {wanted}")


def check_tables(book, faults):
    for _, part in book.sheets:
        cells, _ = book.cells(part)
        for target in book.targets(part, "table"):
            table = book.root(target)
            if table is None or table.get("headerRowCount", "1") == "0":
                continue
            c1, r1, c2, _ = range_boundaries(table.get("ref"))
            names = [c.get("name") for c in table.iter(M + "tableColumn")]
            for i, col in enumerate(range(c1, c2 + 1)):
                value = cells.get(f"{get_column_letter(col)}{r1}", (None,))[0]
                shown = value[1] if isinstance(value, tuple) else value
                if i >= len(names) or names[i] != shown:
                    faults.append(f"{target}: column {i + 1} is named "
                                  f"{names[i] if i < len(names) else None}, its header cell "
                                  f"holds {shown}")


def libreoffice_values(fods, sheet_name):
    """The cells of a sheet as LibreOffice computed them: reference to (type, value)."""
    doc = ET.parse(fods).getroot()
    table = next((t for t in doc.iter(TABLE + "table") if t.get(TABLE + "name") == sheet_name),
                 None)
    out, r = {}, 0
    for row in [] if table is None else table.iter(TABLE + "table-row"):
        r += 1
        c = 0
        for cell in row:
            if cell.tag not in (TABLE + "table-cell", TABLE + "covered-table-cell"):
                continue
            n = int(cell.get(TABLE + "number-columns-repeated", "1"))
            c += n
            if cell.get(TABLE + "formula") is None or n > 1:
                continue
            kind = cell.get(OFFICE + "value-type")
            shown = "".join(cell.find(TEXT + "p").itertext()) if cell.find(TEXT + "p") is not None \
                else ""
            if cell.get(CALCEXT + "value-type") == "error":
                value = ("e", shown)
            elif kind in ("float", "percentage", "currency"):
                value = ("n", float(cell.get(OFFICE + "value")))
            elif kind == "date":
                value = ("d", cell.get(OFFICE + "date-value"))
            elif kind == "boolean":
                value = ("b", cell.get(OFFICE + "boolean-value") == "true")
            else:
                value = ("s", cell.get(OFFICE + "string-value", shown))
            out[f"{get_column_letter(c - n + 1)}{r}"] = value
        r += int(row.get(TABLE + "number-rows-repeated", "1")) - 1
    return out


def serial(date_text, date1904):
    day = datetime.datetime.fromisoformat(date_text)
    base = datetime.datetime(1904, 1, 1) if date1904 else datetime.datetime(1899, 12, 30)
    return (day - base).total_seconds() / 86400


def check_recalculation(book, fods, faults):
    """The cached value of every formula LibreOffice computes is the value it computes."""
    for name, part in book.sheets:
        computed = libreoffice_values(fods, name)
        cells, _ = book.cells(part)
        for ref, (value, formula, _, kind) in cells.items():
            if formula is None or ref not in computed or value is None:
                continue
            lo_kind, lo = computed[ref]
            if lo_kind == "e" and (lo == "#NAME?" or lo.startswith("Err:")):
                continue  # a function LibreOffice does not know
            cached = value[1] if isinstance(value, tuple) else value
            if lo_kind in ("n", "d"):
                number = lo if lo_kind == "n" else serial(lo, book.date1904)
                try:
                    same = kind in ("n", "") and abs(float(cached) - number) <= 1e-9 * max(
                        1, abs(number))
                except ValueError:
                    same = False
            elif lo_kind == "b":
                same = kind == "b" and cached in (("1", "true") if lo else ("0", "false"))
            else:
                same = str(cached) == str(lo)
            if not same:
                faults.append(f"{name}!{ref} ={formula} holds {cached}, LibreOffice computes {lo}")


def check_cells(old, new, run, faults):
    """Cells outside the block as they were (a formula's text, a value and its style), and the
    font and fill every cell shows as the book showed them at its place."""
    sheet = old.sheets[0][1]
    block = range_boundaries(run["block"]) if run["block"] else None
    before, arrays = old.cells(sheet)
    after, arrays_after = new.cells(sheet)
    in_array = arrays + arrays_after
    for ref, (value, formula, style, _) in before.items():
        if in_rect(ref, block):
            continue
        if ref not in after:
            faults.append(f"cell {ref} is missing")
            continue
        got = after[ref]
        if formula is not None or got[1] is not None:
            if (formula or "").replace(" ", "") != (got[1] or "").replace(" ", "") and not any(
                    in_rect(ref, a) for a in in_array):
                faults.append(f"cell {ref} holds ={got[1]}, not ={formula}")
        elif not any(in_rect(ref, a) for a in in_array) and (value, style) != (got[0], got[2]):
            faults.append(f"cell {ref} holds {got[0]} in style {got[2]}, not {value} in {style}")
    root_old = old.root(sheet)
    if old.styles is None or root_old is None:
        return
    for ref, (_, _, style, _) in after.items():
        place = before[ref][2] if ref in before else place_style(root_old, ref)
        shown, was = new.xf(style), old.xf(place)
        if in_rect(ref, block) and "missing" not in (shown, was):
            # The run formats its cells: they keep the font's name and the fill.
            shown, was = (shown[0][0], shown[1]), (was[0][0], was[1])
        if shown != was:
            faults.append(f"cell {ref} shows {shown}, where the book showed {was}")
    # The headings' font is in the automatic colour, or the default font's.
    for ref in cells_of(run["headings"]) if run.get("headings") else []:
        colour = new.font_colour(after[ref][2]) if ref in after else None
        if colour not in (None, new.font_colour(0)):
            faults.append(f"the heading {ref} is in the colour {colour}, not automatic")
    columns = range_boundaries(run["columns"]) if run["columns"] else None
    w_old, w_new = widths(old.root(sheet)), widths(new.root(sheet))
    for col in sorted(set(w_old) | set(w_new)):
        if columns and columns[0] <= col <= columns[2]:
            continue
        if w_old.get(col) != w_new.get(col):
            faults.append(f"column {get_column_letter(col)} is {w_new.get(col)}, not "
                          f"{w_old.get(col)}")


def anchors(book, part):
    root = book.root(part)
    return [] if root is None else [a for a in root if local(a.tag).endswith("Anchor")]


def check_drawings(old, new, run, faults):
    """The map picture anchored at its cell, and none where the run inserted none; no one-cell
    anchor says how it moves with cells."""
    sheet = old.sheets[0][1]
    for name in new.names:
        if name.startswith("xl/drawings/") and name.endswith(".xml"):
            for a in anchors(new, name):
                if local(a.tag) == "oneCellAnchor" and a.get("editAs"):
                    faults.append(f"{name}: a one-cell anchor says editAs={a.get('editAs')}")
    kept = {canon(a) for d in old.targets(sheet, "drawing") for a in anchors(old, d)}
    added = [a for d in new.targets(sheet, "drawing") for a in anchors(new, d)
             if canon(a) not in kept]
    if not run["picture"]:
        if added:
            faults.append(f"the sheet's drawing holds {len(added)} picture(s) the run did not "
                          "insert")
        return
    col, row = coordinate_from_string(run["picture"])
    if not added:
        faults.append("the sheet's drawing holds no new picture")
    for a in added:
        at = a.find(XDR + "from")
        got = None if at is None else (int(at.find(XDR + "col").text),
                                       int(at.find(XDR + "row").text))
        if got != (column_index_from_string(col) - 1, row - 1):
            faults.append(f"the map picture is anchored at {got}, not at {run['picture']}")


def check_calculation(old, new, run, faults):
    """A calculation chain goes when formulas change; kept formulas are computed on opening."""
    def formulas(book):
        return {(part, ref, f) for _, part in book.sheets
                for ref, (_, f, _, _) in book.cells(part)[0].items() if f is not None}
    chain = new.targets(new.workbook, "calcChain") or [
        n for n in new.names if n.endswith("calcChain.xml")]
    if chain and formulas(old) != formulas(new):
        faults.append("the calculation chain is kept while the formulas changed")
    # A formula without a value, or one the host keeps as written that reads what the run wrote,
    # is computed on opening; where every formula shows what its inputs give, the book asks for
    # that only as the input did.
    block = range_boundaries(run["block"]) if run["block"] else None
    why = None
    for index, (name, part) in enumerate(new.sheets):
        for ref, (value, formula, _, _) in new.cells(part)[0].items():
            if formula is not None and value is None:
                why = f"{name}!{ref} ={formula} holds no value"
            elif (formula is not None and index == 0 and block and not computed_here(formula) and
                  any(rects_meet(range_boundaries(r), block) for r in references(formula))):
                why = f"{name}!{ref} ={formula} reads what the run wrote"
            if why:
                break
        if why:
            break
    asked = full_calculation(old) or why is not None
    if full_calculation(new) != asked:
        faults.append("the book asks for its formulas to be computed on opening though they all "
                      "show what their inputs give" if not asked else
                      f"the book does not ask for its formulas to be computed on opening: {why}")


REFERENCE = re.compile(r"(?<![\w.!'\]])\$?[A-Z]{1,3}\$?[0-9]+"
                       r"(?::\$?[A-Z]{1,3}\$?[0-9]+)?(?![\w(])")


def references(formula):
    """The blocks a formula names on its own sheet ("A2", "B1:D4"), texts left out."""
    return [r.replace("$", "") for r in REFERENCE.findall(re.sub(r'"[^"]*"', '""', formula))]


def rects_meet(a, b):
    return a[0] <= b[2] and b[0] <= a[2] and a[1] <= b[3] and b[1] <= a[3]


def computed_here(formula):
    """Whether the host computes the formula: calls of the add-in's functions, references and
    constants alone."""
    text = re.sub(r'"[^"]*"', '""', formula).lstrip("=+-")
    calls = re.findall(r"([A-Za-z_][\w.]*)\(", text)
    return (all(c.upper().startswith("QIP") for c in calls) and
            not re.search(r"[-+*/^&=<>%]", text))


def full_calculation(book):
    calc = book.root(book.workbook).find(M + "calcPr")
    return calc is not None and calc.get("fullCalcOnLoad") in ("1", "true")


def check_dates(old, book, run, faults):
    """Every number of a date cell (yyyy-mm-dd) of the output's first sheet shows in the run's CSV
    as the date openpyxl reads in the book's date system; its day 0 (which openpyxl reads as a
    time) and, in the 1900 system, 60 as the spreadsheet program shows them: 1900-01-00 or
    1904-01-01, and the 1900-02-29 the calendar lacks. A number of a General cell shows as the
    number the book holds, in either system. Cells the input did not hold are left out: a new cell
    takes its column's style in the file, which the host's model does not hold."""
    name, part = book.sheets[0]
    with open(run["csv"], newline="", encoding="utf-8") as f:
        grid = list(csv.reader(f))
    sheet = openpyxl.load_workbook(run["output"], data_only=True)[name]
    cells, _ = book.cells(part)
    held, _ = old.cells(old.sheets[0][1])
    for ref, (value, _, _, kind) in cells.items():
        cell = sheet[ref]
        if kind != "n" or not isinstance(value, tuple) or ref not in held:
            continue
        col, row = coordinate_from_string(ref)
        col = column_index_from_string(col)
        shown = grid[row - 1][col - 1] if row <= len(grid) and col <= len(grid[row - 1]) else None
        if cell.number_format == "General":
            try:
                same = abs(float(shown) - float(value[1])) <= 1e-9 * max(1, abs(float(value[1])))
            except (TypeError, ValueError):
                same = False
            if not same:
                faults.append(f"{name}!{ref} holds {value[1]}, but the CSV shows {shown}")
            continue
        if cell.number_format.replace("\\", "") != "yyyy-mm-dd":  # LibreOffice escapes the "-"
            continue
        day = math.floor(float(value[1]))
        if not book.date1904 and day in (0, 60):
            wanted = "1900-01-00" if day == 0 else "1900-02-29"
        elif day == 0:
            wanted = "1904-01-01"  # openpyxl reads a time of day alone
        elif isinstance(cell.value, datetime.datetime):
            wanted = cell.value.strftime("%Y-%m-%d")
        else:
            wanted = "########"  # no date openpyxl can read
        if shown != wanted:
            faults.append(f"{name}!{ref} holds {value[1]}, which shows as {wanted}, but the CSV "
                          f"shows {shown}")


def check_views(old, new, run, faults):
    """The book opens on the run's sheet, a visible one, whose tab alone is selected (when the
    book marked one); each sheet's dimension covers its cells; a selection's active range is one
    of its ranges."""
    def tabs(book):
        root = book.root(book.workbook)
        entries = [] if root is None else list(root.iter(M + "sheet"))
        view = None if root is None else root.find(f"{M}bookViews/{M}workbookView")
        active = 0 if view is None else int(view.get("activeTab", "0"))
        selected = {name for name, part in book.tabs
                    for v in [book.root(part).find(f"{M}sheetViews/{M}sheetView")]
                    if v is not None and v.get("tabSelected") in ("1", "true")}
        return entries, active, selected
    entries, active, selected = tabs(new)
    _, _, selected_before = tabs(old)
    run_sheet = old.sheets[0][0]
    shown = entries[active] if active < len(entries) else None
    if shown is None or shown.get("name") != run_sheet or \
            shown.get("state", "visible") != "visible":
        faults.append(f"the book opens on tab {active} "
                      f"({None if shown is None else shown.get('name')}), not on {run_sheet}")
    if selected_before and selected != {run_sheet}:
        faults.append(f"the selected tabs are {sorted(selected)}, not {run_sheet}'s alone")
    for _, part in new.sheets:
        root = new.root(part)
        dimension = None if root is None else root.find(M + "dimension")
        if dimension is not None:
            ref = dimension.get("ref", "A1")
            c1, r1, c2, r2 = range_boundaries(ref if ":" in ref else ref + ":" + ref)
            for cell in numbered_cells(copy.deepcopy(root)):
                if not in_rect(cell, (c1, r1, c2, r2)):
                    faults.append(f"{part}: the dimension {ref} leaves out {cell}")
                    break
        for selection in [] if root is None else root.iter(M + "selection"):
            ranges = selection.get("sqref", "A1").split()
            if int(selection.get("activeCellId", "0")) >= len(ranges):
                faults.append(f"{part}: the selection's active range "
                              f"{selection.get('activeCellId')} is past its ranges {ranges}")


def check_workbook_part(old, new, faults):
    """An element the edit adds to the workbook part goes after the elements the schema does
    not name that follow the one before it (Excel's mc:AlternateContent)."""
    before = {local(e.tag) for e in old.root(old.workbook)}
    children = list(new.root(new.workbook))
    for i, child in enumerate(children):
        name = local(child.tag)
        if name in before or name not in WORKBOOK_ORDER:
            continue
        after = children[i + 1] if i + 1 < len(children) else None
        if after is not None and local(after.tag) not in WORKBOOK_ORDER:
            faults.append(f"the added {name} stands before {local(after.tag)}")


def check_shapes(old, new, run, faults):
    """Each drawing's shapes have ids and names of their own, and the anchors it had come
    first, as they were; LibreOffice shows each shape of the run's sheet under its name."""
    for name in sorted(new.names):
        if not (name.startswith("xl/drawings/") and name.endswith(".xml")):
            continue
        shapes = [e for e in new.root(name).iter() if local(e.tag) == "cNvPr"]
        for what in ("id", "name"):
            values = [e.get(what) for e in shapes]
            if len(set(values)) != len(values):
                faults.append(f"{name}: shapes share a {what}: {values}")
        if name in old.names:
            was = [canon(a) for a in anchors(old, name)]
            if [canon(a) for a in anchors(new, name)][:len(was)] != was:
                faults.append(f"{name}: the drawing's own anchors are not first, as they were")
    sheet_name, sheet = new.sheets[0]
    drawn = [e.get("name") for d in new.targets(sheet, "drawing") if new.root(d) is not None
             for e in new.root(d).iter() if local(e.tag) == "cNvPr"]
    if drawn:
        doc = ET.parse(run["fods"]).getroot()
        table = next((t for t in doc.iter(TABLE + "table") if t.get(TABLE + "name") == sheet_name),
                     None)
        shown = set() if table is None else {e.get(DRAW + "name") for e in table.iter()
                                             if e.tag.startswith(DRAW)}
        missing = [n for n in drawn if n not in shown]
        if missing:
            faults.append(f"LibreOffice shows no shape of {sheet_name} named {missing}")


def check_protection(old, new, faults):
    """A sheet's protection by a password, which no run takes off, stays as it was."""
    for (name, part), (_, new_part) in zip(old.sheets, new.sheets):
        was = None if old.root(part) is None else old.root(part).find(M + "sheetProtection")
        if was is None or not (was.get("password") or was.get("hashValue")):
            continue
        now = None if new.root(new_part) is None else new.root(new_part).find(
            M + "sheetProtection")
        if now is None or canon(now) != canon(was):
            faults.append(f"{name}: the sheet's protection by its password changed")


def check_link_cells(old, new, run, faults):
    """The cells of the book's links keep them but where the run linked cells, and no cell has
    two links."""
    sheet = old.sheets[0][1]
    linked = range_boundaries(run["linked"]) if run.get("linked") else None
    def links(book):
        root = book.root(sheet)
        rels = {rid: target for _, target, rid in book.rels(sheet, with_ids=True)}
        rel_root = book.root(rels_part(sheet))
        external = {} if rel_root is None else {
            r.get("Id"): r.get("Target") for r in rel_root.iter(R + "Relationship")}
        out = {}
        for link in [] if root is None else root.iter(M + "hyperlink"):
            target = external.get(link.get(RID)) or rels.get(link.get(RID)) or \
                "#" + (link.get("location") or "")
            for cell in cells_of(link.get("ref")):
                if cell in out:
                    faults.append(f"cell {cell} has two links")
                out[cell] = target
        return out
    before, after = links(old), links(new)
    for cell, target in before.items():
        if not in_rect(cell, linked) and after.get(cell) != target:
            faults.append(f"cell {cell} links to {after.get(cell)}, not to {target}")


def check_run(run):
    faults = []
    try:
        old, new = Book(run["input"], faults), Book(run["output"], faults)
    except (zipfile.BadZipFile, OSError, KeyError) as e:
        return [f"the output cannot be read: {e}"]
    if new.z.testzip() is not None:
        faults.append("the output's zip is damaged")
    for rule in (lambda: check_package(old, new, run, faults),
                 lambda: check_order(new, faults),
                 lambda: check_selection(old, new, run, faults),
                 lambda: check_tables(new, faults),
                 lambda: check_cells(old, new, run, faults),
                 lambda: check_drawings(old, new, run, faults),
                 lambda: check_calculation(old, new, run, faults),
                 lambda: check_views(old, new, run, faults),
                 lambda: check_workbook_part(old, new, faults),
                 lambda: check_shapes(old, new, run, faults),
                 lambda: check_protection(old, new, faults),
                 lambda: check_link_cells(old, new, run, faults),
                 lambda: check_recalculation(new, run["fods"], faults),
                 lambda: run.get("csv") and check_dates(old, new, run, faults)):
        try:
            rule()
        except Exception as e:  # a rule that cannot read the output is a fault of the output
            faults.append(f"{type(e).__name__}: {e}")
    for data_only in (False, True):
        try:
            openpyxl.load_workbook(run["output"], data_only=data_only)
        except Exception as e:
            faults.append(f"openpyxl cannot open the output: {type(e).__name__}: {e}")
            break
    return faults


def sheet_cells(path, refs):
    """The first sheet's cells of the blocks, as openpyxl reads them: formula or value, and the
    cached value; its pictures' count; whether the book asks for a calculation on opening."""
    cells = []
    books = [openpyxl.load_workbook(path, data_only=d) for d in (False, True)]
    for ref in refs:
        for row in books[0].worksheets[0][ref if ":" in ref else f"{ref}:{ref}"]:
            for c in row:
                cells.append((c.coordinate, c.value,
                              books[1].worksheets[0][c.coordinate].value))
    faults = []
    return cells, len(books[0].worksheets[0]._images), full_calculation(Book(path, faults))


def check_chain(run):
    """Each run of the chain, on the one before's output, gives what the same run gives on the
    original: its exit, what it says (the files named alike; a line more only of the cells an
    earlier run wrote), the cells it writes, the computed list and its values, its pictures and
    the calculation asked on opening."""
    faults = []
    written = []  # the cells the runs before wrote
    for i, step in enumerate(run["chain"], 1):
        where = f"run {i} ({step['step']})"

        def of_earlier(line):
            return any(re.search(rf"(?<![A-Z0-9]){cell}(?![0-9])", line) for cell in written)

        def said(text, source, output):
            for path in (source, output):
                text = text.replace(path, "FILE").replace(os.path.basename(path), "FILE")
            return text

        mine = said(step["said"], step["input"], step["output"])
        theirs = said(step["original_said"], step["original_input"], step["original"])
        lines, their_lines = mine.splitlines(), theirs.splitlines()
        if (step["rc"] != step["original_rc"] or any(x not in lines for x in their_lines) or
                any(x not in their_lines and not of_earlier(x) for x in lines)):
            faults.append(f"{where} exits {step['rc']} saying {mine!r} on the chain, "
                          f"{step['original_rc']} saying {theirs!r} on the original")
        if step["rc"] == 0 and step["block"]:
            bounds = range_boundaries(step["block"])
            written += [f"{get_column_letter(c)}{r}" for c in range(bounds[0], bounds[2] + 1)
                        for r in range(bounds[1], bounds[3] + 1)]
        if step["rc"] != 0 or step["original_rc"] != 0:
            continue
        refs = ["A1:A4"] + ([step["block"]] if step["block"] else [])
        try:
            mine, theirs = (sheet_cells(p, refs) for p in (step["output"], step["original"]))
        except Exception as e:
            faults.append(f"{where}: an output cannot be read: {type(e).__name__}: {e}")
            continue
        if mine != theirs:
            faults.append(f"{where} gives {mine} on the chain, {theirs} on the original")
    return faults


def matrix(rows_file):
    with open(rows_file) as f:
        runs = json.load(f)
    for run in runs:
        faults = check_chain(run) if "chain" in run else check_run(run)
        print(json.dumps({"name": run["name"], "faults": faults}), flush=True)


if __name__ == "__main__":
    if sys.argv[1:2] == ["--matrix"]:
        matrix(sys.argv[2])
    else:
        main()
