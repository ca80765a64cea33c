#!/usr/bin/python3
# Makes the books of the in-place edit's matrix into a folder, as the programs users have write
# them: openpyxl, Python's XlsxWriter, LibreOffice (headless, saving openpyxl's books again) and
# hand-made packages for the shapes no program writes by default. libxlsxwriter's books come from
# the C program beside this script (lxw_books.cpp).
#   make_edit_books.py FOLDER PROFILE
# PROFILE is the LibreOffice user profile to convert with (one start of LibreOffice for all).
# Every book holds a ZIP list in A1:A4 of its first, active sheet "ZIPs" (Get Data fills B1:D4),
# a date in F2 with =F2 in F3 and =SUM(1,2) in G2, each with its value, and a sheet "Other".
# Each maker's books, one an item: NAME-plain, NAME-1904 (the 1904 date system), NAME-freeze
# (frozen at B2, a row and a column), NAME-table (a table over A1:D4), NAME-array (an array
# formula over C2:C4) and NAME-styles (a row style on row 3, a column style on column C, and B1
# in a red font of its own, which a heading Get Data writes there does not keep). The date books,
# NAME-dates1904 and NAME-dates1900, hold where a number meets a date (see DATE_CELLS) in the 1904
# and the 1900 date system.
import datetime
import os
import posixpath
import re
import subprocess
import sys
import zipfile
import xml.etree.ElementTree as ET

import openpyxl
import xlsxwriter
from openpyxl.chart import BarChart, Reference
from openpyxl.comments import Comment
from openpyxl.styles import Font, PatternFill
from openpyxl.worksheet.table import Table

ITEMS = ("plain", "1904", "freeze", "table", "array", "styles")
# The chain book (NAME-chain, for the runs made each on the one before's output): the list in
# A2:A4 is computed, =RIGHT(J2,5) over places in J2:J4, a formula the host keeps as written, with
# the values its maker stores (none by openpyxl, XlsxWriter's and libxlsxwriter's given ones in
# their books that say they hold none, LibreOffice's computed).
CHAIN = (("10001", "New York NY 10001"), ("90210", "Beverly Hills CA 90210"),
         ("02138", "Cambridge MA 02138"))
DATE = datetime.date(2024, 3, 15)
SERIAL = {False: 45366, True: 43904}  # the date's serial in the 1900 and the 1904 system
ROW_FILL, COLUMN_FILL = "FFFFFF00", "FF00FFFF"


# ---- openpyxl (and LibreOffice, which saves openpyxl's books again) --------------------------

def openpyxl_book(path, item, maker="openpyxl"):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "ZIPs"
    if item == "1904":
        wb.epoch = openpyxl.utils.datetime.CALENDAR_MAC_1904
    for row in (("ZIP",), ("10001",), ("90210",), ("02138",)):
        ws.append(row)
    ws["F1"] = "Date"
    ws["F2"] = DATE
    ws["F2"].number_format = "yyyy-mm-dd"
    ws["F3"] = "=F2"
    ws["F3"].number_format = "yyyy-mm-dd"
    ws["G2"] = "=SUM(1,2)"
    ws["A1"].comment = Comment("the list", "me")
    if item == "chain":
        ws["J1"] = "Place"
        for row, (_, place) in enumerate(CHAIN, 2):
            ws[f"J{row}"] = place
            ws[f"A{row}"] = f"=RIGHT(J{row},5)"
    if item == "freeze":
        ws.freeze_panes = "B2"
    if item == "table":
        for col, name in zip("BCD", ("One", "Two", "Three")):
            ws[col + "1"] = name
            for row in (2, 3, 4):
                ws[f"{col}{row}"] = row
        ws.add_table(Table(displayName="Zips", ref="A1:D4"))
    if item == "array":
        ws["C2"] = "=LEN(A2:A4)"
        ws.formula_attributes["C2"] = {"t": "array", "ref": "C2:C4"}
    if item == "styles":
        ws.row_dimensions[3].fill = PatternFill("solid", fgColor=ROW_FILL)
        ws.row_dimensions[3].font = Font(name="Courier New")
        ws.column_dimensions["C"].fill = PatternFill("solid", fgColor=COLUMN_FILL)
        ws["B1"] = "old heading"
        ws["B1"].font = Font(name="Times New Roman", size=14, italic=True, color="FFFF0000")
    if maker == "lo":
        # Equal widths, which LibreOffice writes as one range of columns.
        for col in "BCDEFGH":
            ws.column_dimensions[col].width = 12
    other = wb.create_sheet("Other")
    other["A1"] = "other sheet"
    wb.save(path)


# ---- the date books -----------------------------------------------------------------------------

# Where a number meets a date: B2:B4 empty date cells in a date column (Get Data's Latitude lands
# there), C2 a date (the distance dialog writes there), H2 a date under a General =H2 in I2, H3 the
# date's number under a date-formatted =H3 in I3, K2 an ISO date (t="d" where the maker writes
# one) under a General =K2 in L2, and the serials 0, 1, 2, 59, 60 and 61 in date cells H5:H10
# under date-formatted =H5 to =H10 in I5:I10.
SERIALS = (0, 1, 2, 59, 60, 61)


DATE_ITEMS = ("dates1904", "dates1900")


def openpyxl_dates_book(path, item):
    wb = openpyxl.Workbook()
    date1904 = item == "dates1904"
    if date1904:
        wb.epoch = openpyxl.utils.datetime.CALENDAR_MAC_1904
    wb.iso_dates = True  # the date in K2 as t="d"
    ws = wb.active
    ws.title = "ZIPs"
    for row in (("ZIP",), ("10001",), ("90210",), ("02138",)):
        ws.append(row)
    ws.column_dimensions["B"].number_format = "yyyy-mm-dd"
    for ref in ("B2", "B3", "B4"):
        ws[ref].number_format = "yyyy-mm-dd"
    for ref in ("C2", "H2"):
        ws[ref] = datetime.datetime.combine(DATE, datetime.time())
        ws[ref].number_format = "yyyy-mm-dd"
    ws["I2"] = "=H2"
    ws["H3"] = SERIAL[date1904]
    ws["I3"] = "=H3"
    ws["I3"].number_format = "yyyy-mm-dd"
    ws["K2"] = datetime.datetime.combine(DATE, datetime.time())
    ws["K2"].number_format = "yyyy-mm-dd"
    ws["L2"] = "=K2"
    for row, serial in enumerate(SERIALS, 5):
        ws[f"H{row}"] = serial
        ws[f"I{row}"] = f"=H{row}"
        ws[f"H{row}"].number_format = ws[f"I{row}"].number_format = "yyyy-mm-dd"
    wb.create_sheet("Other")["A1"] = "other sheet"
    wb.save(path)


def libreoffice_books(folder, profile):
    made = []
    source = os.path.join(folder, "lo-source")
    os.makedirs(source, exist_ok=True)
    for item in ITEMS + ("chain",):
        path = os.path.join(source, f"lo-{item}.xlsx")
        openpyxl_book(path, item, "lo")
        made.append(path)
    for item in DATE_ITEMS:
        path = os.path.join(source, f"lo-{item}.xlsx")
        openpyxl_dates_book(path, item)
        made.append(path)
    subprocess.run(["soffice", "-env:UserInstallation=file://" + profile, "--headless",
                    "--norestore", "--convert-to", "xlsx", "--outdir", folder] + made,
                   check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def excel_shaped_book(path):
    """openpyxl's book after a chart sheet, its workbook part in Excel's shape: the program's
    mc:AlternateContent and xr:revisionPtr after workbookPr and before the sheets, and no views
    (the first tab, the chart's, is the active one) or calcPr."""
    made = path + ".source.xlsx"
    openpyxl_book(made, "plain")
    wb = openpyxl.load_workbook(made)
    chart = BarChart()
    chart.add_data(Reference(wb["ZIPs"], min_col=7, min_row=2, max_row=2))
    wb.create_chartsheet("Chart", 0).add_chart(chart)
    wb.active = 1
    wb.save(made)
    mc = "http://schemas.openxmlformats.org/markup-compatibility/2006"
    xr = "http://schemas.microsoft.com/office/spreadsheetml/2014/revision"
    with zipfile.ZipFile(made) as zin, zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for item in zin.infolist():
            data = zin.read(item.filename)
            if item.filename == "xl/workbook.xml":
                book = data.decode()
                book = re.sub(r"<bookViews>.*</bookViews>|<calcPr[^>]*/>|<workbookProtection/>",
                              "", book)
                book = book.replace("<workbook ", f'<workbook xmlns:mc="{mc}" xmlns:xr="{xr}" '
                                    'mc:Ignorable="xr" ', 1)
                excel = ('<mc:AlternateContent><mc:Choice Requires="x15"><x15ac:absPath '
                         'xmlns:x15ac="http://schemas.microsoft.com/office/spreadsheetml/2010/'
                         '11/ac" url="C:\\Users\\"/></mc:Choice></mc:AlternateContent>'
                         '<xr:revisionPtr revIDLastSave="0" documentId="8_{0}"/>')
                book = re.sub(r"<workbookPr[^>]*/>", lambda m: '<fileVersion appName="xl" '
                              'lastEdited="7" lowestEdited="7" rupBuild="27425"/>' + m[0] + excel,
                              book, count=1)
                data = book.encode()
            z.writestr(item, data)
    os.remove(made)


# ---- XlsxWriter --------------------------------------------------------------------------------

def xlsxwriter_book(path, item, picture):
    wb = xlsxwriter.Workbook(path, {"date_1904": item == "1904", "strings_to_numbers": False})
    ws = wb.add_worksheet("ZIPs")
    date = wb.add_format({"num_format": "yyyy-mm-dd"})
    for row, text in enumerate(("ZIP", "10001", "90210", "02138")):
        ws.write_string(row, 0, text)
    ws.write_string("F1", "Date")
    ws.write_datetime("F2", datetime.datetime.combine(DATE, datetime.time()), date)
    ws.write_formula("F3", "=F2", date, SERIAL[item == "1904"])
    ws.write_formula("G2", "=SUM(1,2)", None, 3)
    ws.write_comment("A1", "the list")
    ws.insert_image("M12", picture)  # a picture of its own: XlsxWriter anchors it editAs
    if item == "chain":
        ws.write_string("J1", "Place")
        for row, (zip_code, place) in enumerate(CHAIN, 1):
            ws.write_string(row, 9, place)
            ws.write_formula(row, 0, f"=RIGHT(J{row + 1},5)", None, zip_code)
    if item == "freeze":
        ws.freeze_panes(1, 1)
    if item == "table":
        ws.add_table("A1:D4", {"columns": [{"header": h} for h in ("ZIP", "One", "Two", "Three")],
                               "data": [[z, r, r, r] for z, r in (("10001", 2), ("90210", 3),
                                                                  ("02138", 4))]})
    if item == "array":
        ws.write_array_formula("C2:C4", "{=LEN(A2:A4)}", None, 5)
    if item == "styles":
        ws.set_row(2, None, wb.add_format({"bg_color": "#FFFF00", "font_name": "Courier New"}))
        ws.set_column("C:C", None, wb.add_format({"bg_color": "#00FFFF"}))
        ws.write_string("B1", "old heading",
                        wb.add_format({"font_name": "Times New Roman", "font_size": 14,
                                       "italic": True, "font_color": "#FF0000"}))
    wb.add_worksheet("Other").write_string("A1", "other sheet")
    wb.close()


def xlsxwriter_dates_book(path, item):
    date1904 = item == "dates1904"
    wb = xlsxwriter.Workbook(path, {"date_1904": date1904, "strings_to_numbers": False})
    ws = wb.add_worksheet("ZIPs")
    date = wb.add_format({"num_format": "yyyy-mm-dd"})
    day = datetime.datetime.combine(DATE, datetime.time())
    for row, text in enumerate(("ZIP", "10001", "90210", "02138")):
        ws.write_string(row, 0, text)
    ws.set_column("B:B", None, date)
    for ref in ("B2", "B3", "B4"):
        ws.write_blank(ref, None, date)
    ws.write_datetime("C2", day, date)
    ws.write_datetime("H2", day, date)
    ws.write_formula("I2", "=H2", None, SERIAL[date1904])
    ws.write_number("H3", SERIAL[date1904])
    ws.write_formula("I3", "=H3", date, SERIAL[date1904])
    ws.write_datetime("K2", day, date)
    ws.write_formula("L2", "=K2", None, SERIAL[date1904])
    for row, serial in enumerate(SERIALS, 5):
        ws.write_number(f"H{row}", serial, date)
        ws.write_formula(f"I{row}", f"=H{row}", date, serial)
    wb.add_worksheet("Other").write_string("A1", "other sheet")
    wb.close()


# ---- hand-made packages ------------------------------------------------------------------------

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
RELS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"
CT = "application/vnd.openxmlformats-officedocument.spreadsheetml"
XML = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'

STYLES = (XML + f'<styleSheet xmlns="{MAIN}"><numFmts count="1"><numFmt numFmtId="164" '
          'formatCode="yyyy-mm-dd"/></numFmts><fonts count="2"><font><sz val="11"/>'
          '<name val="Calibri"/></font><font><i/><sz val="14"/><color rgb="FFFF0000"/>'
          '<name val="Times New Roman"/>'
          '</font></fonts><fills count="2"><fill><patternFill '
          'patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>'
          '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
          '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/>'
          '</cellStyleXfs><cellXfs count="3"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" '
          'xfId="0"/><xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" '
          'applyNumberFormat="1"/><xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" '
          'applyFont="1"/></cellXfs><cellStyles count="1"><cellStyle name="Normal" '
          'xfId="0" builtinId="0"/></cellStyles></styleSheet>')


def rows_xml(rows, quote='"', prefix=""):
    """Rows of (number, [(ref, xml of the cell's inside, attributes)]) as sheetData's children."""
    q = quote
    out = []
    for number, cells in rows:
        inner = "".join(f"<{prefix}c r={q}{ref}{q}{attrs}>{body}</{prefix}c>"
                        for ref, body, attrs in cells)
        out.append(f"<{prefix}row r={q}{number}{q}>{inner}</{prefix}row>")
    return "".join(out)


def text(t, prefix=""):
    return f"<{prefix}is><{prefix}t>{t}</{prefix}t></{prefix}is>"


def list_rows(q='"', prefix="", date_style=True, extra=None):
    """The list, the date and its formulas, row by row; `extra` adds cells to rows by number."""
    s = f" s={q}1{q}" if date_style else ""
    t = f" t={q}inlineStr{q}"
    rows = {1: [("A1", text("ZIP", prefix), t), ("F1", text("Date", prefix), t)],
            2: [("A2", text("10001", prefix), t), ("F2", f"<{prefix}v>45366</{prefix}v>", s),
                ("G2", f"<{prefix}f>SUM(1,2)</{prefix}f><{prefix}v>3</{prefix}v>", "")],
            3: [("A3", text("90210", prefix), t),
                ("F3", f"<{prefix}f>F2</{prefix}f><{prefix}v>45366</{prefix}v>", s)],
            4: [("A4", text("02138", prefix), t)]}
    for number, cells in (extra or {}).items():
        rows.setdefault(number, []).extend(cells)
    return [(n, sorted(c, key=lambda cell: (len(cell[0]), cell[0]))) for n, c in sorted(rows.items())]


def sheet_xml(rows, after="", end="", views=True, cols=True,
              selection='activeCell="A2" sqref="A2"'):
    """A sheet of the rows; `after` goes before the page margins, `end` after them."""
    view = ('<sheetViews><sheetView tabSelected="1" workbookViewId="0"><selection '
            f'{selection}/></sheetView></sheetViews>') if views else ""
    col = '<cols><col min="1" max="1" width="14" customWidth="1"/></cols>' if cols else ""
    return (XML + f'<worksheet xmlns="{MAIN}" xmlns:r="{RELS}">{view}'
            f'<sheetFormatPr defaultRowHeight="15"/>{col}<sheetData>{rows_xml(rows)}</sheetData>'
            f'{after}<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" '
            f'footer="0.3"/>{end}</worksheet>')


OTHER = (XML + f'<worksheet xmlns="{MAIN}"><sheetData><row r="1"><c r="A1" t="inlineStr">'
         '<is><t>other sheet</t></is></c><c r="B1" t="str"><f>A1</f><v>other sheet</v></c></row>'
         '</sheetData></worksheet>')


class Package:
    """A hand-made package: parts, their content types and the workbook's relationships."""

    def __init__(self, styles=True, calc_pr=True, macro=False, workbook_pr=""):
        self.parts = {"xl/worksheets/sheet2.xml": OTHER}
        self.types = {"/xl/worksheets/sheet1.xml": CT + ".worksheet+xml",
                      "/xl/worksheets/sheet2.xml": CT + ".worksheet+xml"}
        self.book_rels = [("worksheet", "worksheets/sheet1.xml"),
                          ("worksheet", "worksheets/sheet2.xml")]
        self.defaults = {"rels": "application/vnd.openxmlformats-package.relationships+xml",
                         "xml": "application/xml"}
        self.calc_pr = calc_pr
        self.macro = macro
        self.workbook_pr = workbook_pr
        self.active_tab = 0
        self.hidden = None  # the text of a hidden third sheet
        self.prefixed = False  # the content types and relationships under prefixes
        self.folders = False  # with entries for the package's folders
        if styles:
            self.add("xl/styles.xml", CT + ".styles+xml", STYLES, "styles")

    def add(self, name, content_type, data, book_rel=None):
        self.parts[name] = data
        if content_type:
            self.types["/" + name] = content_type
        if book_rel:
            self.book_rels.append((book_rel, name[len("xl/"):]))

    def save(self, path, sheet):
        self.parts["xl/worksheets/sheet1.xml"] = sheet
        if self.hidden:
            self.add("xl/worksheets/sheet3.xml", CT + ".worksheet+xml", self.hidden)
            self.book_rels.insert(2, ("worksheet", "worksheets/sheet3.xml"))
        main = (CT + ".sheet.macroEnabled.main+xml" if self.macro
                else CT + ".sheet.main+xml")
        ct = "ct:" if self.prefixed else ""
        types = "".join(f'<{ct}Default Extension="{e}" ContentType="{t}"/>'
                        for e, t in self.defaults.items())
        types += f'<{ct}Override PartName="/xl/workbook.xml" ContentType="{main}"/>'
        types += "".join(f'<{ct}Override PartName="{p}" ContentType="{t}"/>'
                         for p, t in self.types.items())
        rels = "".join(f'<Relationship Id="rId{i}" Type="{RELS}/{kind}" Target="{target}"/>'
                       for i, (kind, target) in enumerate(self.book_rels, 1))
        if self.macro:
            rels += ('<Relationship Id="rIdVba" Type="http://schemas.microsoft.com/office/2006/'
                     'relationships/vbaProject" Target="vbaProject.bin"/>')
        calc = '<calcPr calcId="191029"/>' if self.calc_pr else ""
        hidden = ('<sheet name="Hidden" sheetId="3" state="hidden" r:id="rId3"/>'
                  if self.hidden else "")
        book = (XML + f'<workbook xmlns="{MAIN}" xmlns:r="{RELS}">{self.workbook_pr}'
                f'<bookViews><workbookView activeTab="{self.active_tab}"/></bookViews><sheets>'
                '<sheet name="ZIPs" sheetId="1" r:id="rId1"/><sheet name="Other" sheetId="2" '
                f'r:id="rId2"/>{hidden}</sheets>{calc}</workbook>')
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            def write(name, data):
                if self.prefixed and name.endswith(".rels"):
                    data = data.replace("<Relationship", "<pr:Relationship").replace(
                        "</Relationships>", "</pr:Relationships>").replace(
                        f'xmlns="{PKG}"', f'xmlns:pr="{PKG}"')
                # An old time of its own, which the edit keeps.
                z.writestr(zipfile.ZipInfo(name, (2019, 5, 6, 7, 8, 10)), data,
                           zipfile.ZIP_DEFLATED)
            if self.folders:
                for folder in ("_rels/", "xl/", "xl/_rels/", "xl/worksheets/"):
                    z.writestr(zipfile.ZipInfo(folder, (2019, 5, 6, 7, 8, 10)), b"")
            write("[Content_Types].xml", XML + f'<{ct}Types xmlns{":ct" if ct else ""}='
                  '"http://schemas.openxmlformats.org/package/2006/content-types">'
                  f'{types}</{ct}Types>')
            write("_rels/.rels", XML + f'<Relationships xmlns="{PKG}"><Relationship '
                  f'Id="rId1" Type="{RELS}/officeDocument" Target="xl/workbook.xml"/>'
                  '</Relationships>')
            write("xl/workbook.xml", book)
            write("xl/_rels/workbook.xml.rels",
                  XML + f'<Relationships xmlns="{PKG}">{rels}</Relationships>')
            for name, data in self.parts.items():
                write(name, data)


def sheet_rels(pkg, rels):
    pkg.parts["xl/worksheets/_rels/sheet1.xml.rels"] = (
        XML + f'<Relationships xmlns="{PKG}">' + "".join(
            f'<Relationship Id="{i}" Type="{RELS}/{kind}" Target="{target}"'
            + (' TargetMode="External"' if kind == "hyperlink" else "") + "/>"
            for i, kind, target in rels) + "</Relationships>")


def hand_books(folder):
    def out(name):
        return os.path.join(folder, name + ".xlsx")

    # No styles part: the cells name no style.
    Package(styles=False).save(out("hand-nostyles"), sheet_xml(list_rows(date_style=False)))

    # A drawing part that is one empty element.
    pkg = Package()
    pkg.add("xl/drawings/drawing1.xml", CT.replace("spreadsheetml", "drawing") + "+xml",
            '<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/'
            'spreadsheetDrawing"/>')
    sheet_rels(pkg, [("rId1", "drawing", "../drawings/drawing1.xml")])
    pkg.save(out("hand-emptydrawing"), sheet_xml(list_rows(), end='<drawing r:id="rId1"/>'))

    # Rows out of order (1, 3, 2, 4), with a page setup and a header the writer would drop, and
    # a selection of two ranges whose second is the active one.
    rows = list_rows()
    rows = [rows[0], rows[2], rows[1]] + rows[3:]
    Package().save(out("hand-rowsorder"), sheet_xml(
        rows, end='<pageSetup orientation="landscape"/><headerFooter><oddHeader>&amp;CZIPs'
        '</oddHeader></headerFooter>', selection='activeCell="F2" activeCellId="1" sqref="A2 F2"'))

    # The sheet part in UTF-16.
    sheet = sheet_xml(list_rows()).replace('encoding="UTF-8"', 'encoding="UTF-16"')
    Package().save(out("hand-utf16"), sheet.encode("utf-16"))

    # The main namespace under a prefix (x:worksheet).
    x_rows = rows_xml(list_rows(prefix="x:"), prefix="x:")
    Package().save(out("hand-prefixed"), XML + f'<x:worksheet xmlns:x="{MAIN}"><x:sheetData>'
                   f'{x_rows}</x:sheetData><x:pageMargins left="0.7" right="0.7" top="0.75" '
                   'bottom="0.75" header="0.3" footer="0.3"/></x:worksheet>')

    # No views and no columns; no calcPr in the workbook; a calculation chain of the other sheet.
    pkg = Package(calc_pr=False)
    pkg.add("xl/calcChain.xml", CT + ".calcChain+xml",
            XML + f'<calcChain xmlns="{MAIN}"><c r="B1" i="2"/><c r="G2" i="1"/>'
            '<c r="F3"/></calcChain>', "calcChain")
    pkg.save(out("hand-bare"), sheet_xml(list_rows(), views=False, cols=False))

    # Single-quoted attribute values throughout the sheet part.
    Package().save(out("hand-quotes"), sheet_xml(list_rows()).replace('"', "'").replace(
        "<?xml version='1.0' encoding='UTF-8' standalone='yes'?>",
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'))

    # The block's one merge (B3:C3); a list cell holding a double quote; a shared formula whose
    # first cell Get Data overwrites (B2:B7, its cells B6:B7 below the block); a heading cell in
    # a red font of its own (B1).
    extra = {1: [("B1", text("old heading"), ' t="inlineStr" s="2"')],
             5: [("A5", text('9"210'), ' t="inlineStr"')],
             2: [("B2", '<f t="shared" ref="B2:B7" si="0">LEN(A2)</f><v>5</v>', "")],
             7: [("B7", '<f t="shared" si="0"/><v>0</v>', "")],
             8: [("B8", '<f>B7+1</f><v>1</v>', "")]}
    for r, v in ((3, 5), (4, 5), (5, 5), (6, 0)):
        extra.setdefault(r, []).append((f"B{r}", f'<f t="shared" si="0"/><v>{v}</v>', ""))
    Package().save(out("hand-block"), sheet_xml(
        list_rows(extra=extra), after='<mergeCells count="1"><mergeCell ref="B3:C3"/></mergeCells>'))

    # Links over several cells: one over C3:C6 in the column of Get Data's map links, one over
    # B2:C2 that starts before them.
    pkg = Package()
    sheet_rels(pkg, [("rIdL1", "hyperlink", "https://example.com/list")])
    pkg.save(out("hand-links"), sheet_xml(list_rows(), after=(
        '<hyperlinks><hyperlink ref="C3:C6" r:id="rIdL1"/><hyperlink ref="B2:C2" '
        'location="Other!A1" display="other"/></hyperlinks>')))

    # A styles part of number formats alone: no fonts, fills, borders or cell formats, which
    # every cell then shows as the defaults.
    pkg = Package(styles=False)
    pkg.add("xl/styles.xml", CT + ".styles+xml", XML + f'<styleSheet xmlns="{MAIN}"><numFmts '
            'count="1"><numFmt numFmtId="164" formatCode="yyyy-mm-dd"/></numFmts></styleSheet>',
            "styles")
    pkg.save(out("hand-lists"), sheet_xml(list_rows(date_style=False)))

    # The content types and the relationships under prefixes, a default written in capitals
    # for the pictures the run adds, and entries for the package's folders.
    pkg = Package()
    pkg.prefixed = pkg.folders = True
    pkg.defaults["PNG"] = "image/png"
    sheet_rels(pkg, [("rIdL1", "hyperlink", "https://example.com/")])
    pkg.save(out("hand-parts"), sheet_xml(list_rows(), after=(
        '<hyperlinks><hyperlink ref="H9" r:id="rIdL1"/></hyperlinks>')))

    # The active tab on a hidden sheet, whose tab is the selected one; the list's sheet without
    # views.
    pkg = Package()
    pkg.active_tab = 2
    pkg.hidden = (XML + f'<worksheet xmlns="{MAIN}"><sheetViews><sheetView tabSelected="1" '
                  'workbookViewId="0"/></sheetViews><sheetData/></worksheet>')
    pkg.save(out("hand-tabs"), sheet_xml(list_rows(), views=False))

    # An array formula over C4:C5, which starts in the last row Get Data writes.
    extra = {4: [("C4", '<f t="array" ref="C4:C5">LEN(A4:A5)</f><v>5</v>', "")],
             5: [("C5", "<v>0</v>", "")]}
    Package().save(out("hand-arraylast"), sheet_xml(list_rows(extra=extra)))

    # A macro book: a dummy project, saved as .xlsm.
    pkg = Package(macro=True)
    pkg.add("xl/vbaProject.bin", "application/vnd.ms-office.vbaProject", b"dummy project\0\1\2")
    pkg.save(os.path.join(folder, "hand-macro.xlsm"), sheet_xml(list_rows()))


# ---- protection, links over blocks, drawn shapes, grouped tabs --------------------------------

DRAWING_NS = ('xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" '
              'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
              f'xmlns:r="{RELS}" '
              'xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart"')


def anchored(body, col, row):
    """A two-cell anchor of the shape from the cell (0-based) to the one two columns and rows on."""
    return (f"<xdr:twoCellAnchor><xdr:from><xdr:col>{col}</xdr:col><xdr:colOff>0</xdr:colOff>"
            f"<xdr:row>{row}</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>"
            f"{col + 2}</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>{row + 2}</xdr:row>"
            f"<xdr:rowOff>0</xdr:rowOff></xdr:to>{body}<xdr:clientData/></xdr:twoCellAnchor>")


def shape(shape_id, name, geometry="rect"):
    return (f'<xdr:sp macro="" textlink=""><xdr:nvSpPr><xdr:cNvPr id="{shape_id}" name="{name}"/>'
            '<xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="600000" '
            f'cy="400000"/></a:xfrm><a:prstGeom prst="{geometry}"><a:avLst/></a:prstGeom>'
            '</xdr:spPr></xdr:sp>')


def drawn_shapes_xml():
    """A picture (id 2), a chart's graphic frame (3), a connector (4) and a group (5) of two
    shapes (6 and 7, one named as the next picture would be): a new picture's id must pass the
    connector's, the frame's and the group's inner ones, and its name the inner ones."""
    picture = ('<xdr:pic><xdr:nvPicPr><xdr:cNvPr id="2" name="Picture 1"/><xdr:cNvPicPr/>'
               '</xdr:nvPicPr><xdr:blipFill><a:blip r:embed="rIdImage"/><a:stretch><a:fillRect/>'
               '</a:stretch></xdr:blipFill><xdr:spPr><a:prstGeom prst="rect"><a:avLst/>'
               '</a:prstGeom></xdr:spPr></xdr:pic>')
    frame = ('<xdr:graphicFrame macro=""><xdr:nvGraphicFramePr><xdr:cNvPr id="3" name="Chart 3"/>'
             '<xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm><a:off x="0" y="0"/>'
             '<a:ext cx="0" cy="0"/></xdr:xfrm><a:graphic><a:graphicData uri="http://'
             'schemas.openxmlformats.org/drawingml/2006/chart"><c:chart r:id="rIdChart"/>'
             '</a:graphicData></a:graphic></xdr:graphicFrame>')
    connector = ('<xdr:cxnSp macro=""><xdr:nvCxnSpPr><xdr:cNvPr id="4" name="Straight Connector 4"/>'
                 '<xdr:cNvCxnSpPr/></xdr:nvCxnSpPr><xdr:spPr><a:xfrm><a:off x="0" y="0"/><a:ext '
                 'cx="600000" cy="0"/></a:xfrm><a:prstGeom prst="line"><a:avLst/></a:prstGeom>'
                 '</xdr:spPr></xdr:cxnSp>')
    group = ('<xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id="5" name="Group 5"/><xdr:cNvGrpSpPr/>'
             '</xdr:nvGrpSpPr><xdr:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="1200000" '
             'cy="400000"/><a:chOff x="0" y="0"/><a:chExt cx="1200000" cy="400000"/></a:xfrm>'
             f'</xdr:grpSpPr>{shape(6, "Rectangle 6")}{shape(7, "Picture 2", "ellipse")}'
             '</xdr:grpSp>')
    return (XML + f"<xdr:wsDr {DRAWING_NS}>" + anchored(picture, 12, 11) + anchored(frame, 12, 15)
            + anchored(connector, 15, 11) + anchored(group, 15, 15) + "</xdr:wsDr>")


def chart_part(folder):
    """openpyxl's part of a bar chart of ZIPs!G2."""
    made = os.path.join(folder, "chart-source.xlsx")
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "ZIPs"
    chart = BarChart()
    chart.add_data(Reference(ws, min_col=7, min_row=2, max_row=2))
    ws.add_chart(chart, "M16")
    wb.save(made)
    with zipfile.ZipFile(made) as z:
        part = next(n for n in z.namelist() if n.startswith("xl/charts/"))
        data = z.read(part)
    os.remove(made)
    return data


def grouped_tabs_book(path):
    """Excel's shape of a book after a chart sheet (excel_shaped_book), the chart sheet's tab
    selected with the other sheet's: the tabs are grouped, and the book opens on the list."""
    made = path + ".source.xlsx"
    excel_shaped_book(made)
    with zipfile.ZipFile(made) as zin, zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        book = ET.fromstring(zin.read("xl/workbook.xml"))
        rels = {r.get("Id"): r.get("Target") for r in
                ET.fromstring(zin.read("xl/_rels/workbook.xml.rels"))}
        grouped = {posixpath.normpath(posixpath.join("xl", rels[s.get(f"{{{RELS}}}id")]))
                   .lstrip("/") for s in book.iter(f"{{{MAIN}}}sheet")
                   if s.get("name") in ("Chart", "Other")}
        for item in zin.infolist():
            data = zin.read(item.filename)
            if item.filename in grouped:
                data = re.sub(rb"<sheetView(?=[\s/>])(?![^>]*tabSelected)", b'<sheetView tabSelected="1"',
                              data, count=1)
            else:
                data = data.replace(b' tabSelected="1"', b"")
            z.writestr(item, data)
    os.remove(made)


def object_books(folder):
    def out(name):
        return os.path.join(folder, name + ".xlsx")

    # The list's sheet protected with the password "zips" (its hash), its objects locked as the
    # spreadsheet program locks them by default.
    Package().save(out("hand-protected"), sheet_xml(list_rows(), after=(
        '<sheetProtection password="CBAF" sheet="1" objects="1" scenarios="1"/>')))

    # Links over blocks that Get Data's map links (C2:C4) cut: a band before the run's rows
    # (C1:C2), a row wider than the written column (B3:E3) and one ending a row after the run
    # (C4:C5), the last two naming one relationship.
    pkg = Package()
    sheet_rels(pkg, [("rIdL1", "hyperlink", "https://example.com/spans")])
    pkg.save(out("hand-spans"), sheet_xml(list_rows(), after=(
        '<hyperlinks><hyperlink ref="C1:C2" location="Other!A1" display="other"/>'
        '<hyperlink ref="B3:E3" r:id="rIdL1"/><hyperlink ref="C4:C5" r:id="rIdL1"/>'
        '</hyperlinks>')))

    # A drawing of a picture, a chart, a connector and a group (drawn_shapes_xml).
    pkg = Package()
    pkg.defaults["png"] = "image/png"
    pkg.add("xl/drawings/drawing1.xml", CT.replace("spreadsheetml", "drawing") + "+xml",
            drawn_shapes_xml())
    pkg.add("xl/charts/chart1.xml", "application/vnd.openxmlformats-officedocument."
            "drawingml.chart+xml", chart_part(folder))
    picture = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "docs",
                           "radius.png")
    with open(picture, "rb") as f:
        pkg.parts["xl/media/image1.png"] = f.read()
    pkg.parts["xl/drawings/_rels/drawing1.xml.rels"] = (
        XML + f'<Relationships xmlns="{PKG}"><Relationship Id="rIdImage" Type="{RELS}/image" '
        f'Target="../media/image1.png"/><Relationship Id="rIdChart" Type="{RELS}/chart" '
        'Target="../charts/chart1.xml"/></Relationships>')
    sheet_rels(pkg, [("rId1", "drawing", "../drawings/drawing1.xml")])
    pkg.save(out("hand-drawn"), sheet_xml(list_rows(), end='<drawing r:id="rId1"/>'))

    grouped_tabs_book(out("hand-grouped"))


def hand_dates_book(path, item):
    """The date cells as a hand-made package: a 1904 book says so with "true", as the format
    allows, and K2 is an ISO date (t="d"); the formulas hold no values."""
    date1904 = item == "dates1904"
    serial = SERIAL[date1904]
    t = ' t="inlineStr"'
    date = ' s="1"'
    rows = {1: [("A1", text("ZIP"), t)],
            2: [("A2", text("10001"), t), ("B2", "", date), ("C2", f"<v>{serial}</v>", date),
                ("H2", f"<v>{serial}</v>", date), ("I2", "<f>H2</f>", ""),
                ("K2", f"<v>{DATE.isoformat()}</v>", ' t="d" s="1"'), ("L2", "<f>K2</f>", "")],
            3: [("A3", text("90210"), t), ("B3", "", date), ("H3", f"<v>{serial}</v>", ""),
                ("I3", "<f>H3</f>", date)],
            4: [("A4", text("02138"), t), ("B4", "", date)]}
    for row, number in enumerate(SERIALS, 5):
        rows[row] = [("H%d" % row, f"<v>{number}</v>", date), ("I%d" % row, f"<f>H{row}</f>", date)]
    cols = '<cols><col min="2" max="2" width="11" style="1" customWidth="1"/></cols>'
    sheet = sheet_xml(sorted(rows.items()), cols=False).replace("<sheetData>", cols + "<sheetData>")
    pr = '<workbookPr date1904="true"/>' if date1904 else ""
    Package(workbook_pr=pr).save(path, sheet)


def main():
    folder, profile = sys.argv[1:3]
    os.makedirs(folder, exist_ok=True)
    picture = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "docs",
                           "radius.png")
    for item in ITEMS + ("chain",):
        openpyxl_book(os.path.join(folder, f"openpyxl-{item}.xlsx"), item)
        xlsxwriter_book(os.path.join(folder, f"xlsxwriter-{item}.xlsx"), item, picture)
    for item in DATE_ITEMS:
        openpyxl_dates_book(os.path.join(folder, f"openpyxl-{item}.xlsx"), item)
        xlsxwriter_dates_book(os.path.join(folder, f"xlsxwriter-{item}.xlsx"), item)
        hand_dates_book(os.path.join(folder, f"hand-{item}.xlsx"), item)
    hand_books(folder)
    excel_shaped_book(os.path.join(folder, "hand-excel.xlsx"))
    object_books(folder)
    libreoffice_books(folder, profile)


if __name__ == "__main__":
    main()
