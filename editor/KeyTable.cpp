/*
 * Holds the editor's whole key and mouse reference as one static list of input and action pairs,
 * and renders it in two forms: an HTML table for the help box and a Markdown table. Both renderers
 * walk keyTable() front to back, so the order of the list is the order shown in each form. Rows
 * hold plain text; only the HTML form escapes it.
 */
#include "editor/KeyTable.h"

// A function-local static: the vector is built on the first call, once and thread-safe since
// C++11, and the returned reference stays valid until the program ends.
const std::vector<KeyRow>& keyTable()
{
    // Row order here is display order in both renderers. Texts are plain: the HTML renderer
    // escapes them, so an input such as "> / <" shows as written there, but the Markdown renderer
    // inserts them as they are, so no text may contain a "|", which Markdown would read as a cell
    // boundary.
    static const std::vector<KeyRow> rows = {
        { "mouse move", "selects the annotation whose centre is nearest (cross in the centre)" },
        { "left click",
            "new annotation of the class on key 1: segmented at once (box fitted to the outline) while the \"Quick "
            "Segmentation\" group is checked, else 0.1 × 0.1; nothing in the margin around the image" },
        { "right click", "new annotation of the class on key 1, never segmented" },
        { "W, A, S, D held + mouse", "move the top, left, bottom, right edge" },
        { "E held + mouse", "move the whole box (in keypoint mode: the selected keypoint)" },
        { "click while holding a key", "drops a copy" },
        { "1 … 9",
            "set the class bound to that key; the same key again enters keypoint mode for that class (keypoint mode: "
            "place that keypoint; segmentation mode: 1 object point, 2 background point, 3 delete guide)" },
        { "Alt + 1 … 9", "remove that class" },
        { "Ctrl + 1 … 9", "replace the selected annotation's classes by the class bound to that key" },
        { "C", "bind key 1 to the selected annotation's class (keypoint mode: keypoint)" },
        { "Tab, Shift+Tab", "roll the key bindings of the name list forward, back" },
        { "Del, Shift/Ctrl+D", "delete the selected annotation (keypoint, guide)" },
        { "Ctrl+N", "new class entry" },
        { "Q", "segment the selected annotation and fit its box to the outline" },
        { "I; Shift+I",
            "give the selected annotation the folder's next free instance id (shown as #7 beside its class); clear "
            "its id. With Video > \"Track ids\" every new annotation gets the next free id" },
        { "Space",
            "segmentation mode: left click object point, right click background point, Esc folds the result back" },
        { "V",
            "vertex editing of the selected outline: drag a vertex, Shift+click on an edge inserts one, Del or right "
            "click deletes one, drag inside moves the outline (the box follows)" },
        { "P, Shift+P",
            "draw a polygon: click the vertices, Enter or a click on the first vertex closes it, Backspace removes "
            "the last; a new annotation of the class on key 1 (Shift+P: a further contour of the selected one)" },
        { "B, X",
            "brush, eraser on the selected annotation's region (Alt + wheel: size); the outline is traced "
            "again after each stroke" },
        { "O", "simplify the selected outline: 1 px tolerance, doubled by each further O" },
        { "Esc",
            "while a model runs: cancel it; otherwise leave keypoint, segmentation, vertex, polygon, brush or eraser "
            "mode" },
        { "Ctrl+S", "save annotations (also with the pointer over the lists)" },
        { "Ctrl+Z; Ctrl+Shift+Z, Ctrl+Y",
            "undo; redo (per image, kept while the program runs; in segmentation mode: the guide edits)" },
        { "left drag",
            "draw a box corner to corner, class of key 1 (segmented with the box while \"Quick Segmentation\" is "
            "checked)" },
        { "wheel, + / -", "zoom in / out at the mouse, up to 32 screen pixels per image pixel" },
        { "middle drag, arrow keys", "pan the zoomed image" },
        { "F", "fit the image to the view again" },
        { "Ctrl+0", "zoom to 1:1 (one image pixel per screen pixel) at the mouse; the status bar shows the zoom" },
        { "PgUp, PgDown, Ctrl/Shift + wheel",
            "previous / next image (the \"Auto Save/Overwrite\" choice decides about saving)" },
        { "R",
            "mark the image reviewed (saved first when its annotations differ from its file; not marked when the "
            "save is refused or fails) and open the next image of the image list that is not reviewed" },
        { "], [", "next / previous image of the image list (as filtered and sorted) that is not reviewed" },
        { "L", "show or hide the model's confidence on each annotation's label (View menu)" },
        { "Ctrl+Shift+Del",
            "remove every annotation below the confidence floor (View menu) from this image, as one undo step" },
        { ". / ,",
            "carry the selected annotation to the next / previous frame (the folder's next / previous image): box "
            "followed by optical flow, keypoints moved, class and id kept, outline made again when the "
            "segment-anything models are loaded and \"Quick Segmentation\" is checked; an annotation there with the "
            "same id is replaced; one undo step there, which the window then shows" },
        { "> / <", "carry every annotation to the next / previous frame" },
        { "Ctrl+.",
            "carry every annotation to frame N or until the track is lost, in the background (Esc stops); stops "
            "where an object is lost, saying at which frame and which id" },
        { "F9", "show or hide the side panels (View menu)" },
        { "F1", "basic controls help" },
    };
    // Returned by const reference, so callers read the single list and cannot change it.
    return rows;
}

// Builds the whole document as one string: a bold heading, then one table row for each entry of
// keyTable().
QString keyTableHtml()
{
    // cellspacing 0 with cellpadding 3 keeps the rows tight; the gap between the columns comes
    // from the first cell's right padding below.
    QString html = "<html><head/><body><p><b>Hotkeys</b></p>"
                   "<table cellspacing=\"0\" cellpadding=\"3\">";
    // toHtmlEscaped turns "<", ">", "&" and quotes into entities, so the row "> / <" becomes "&gt;
    // / &lt;" in the cell and is not taken for a tag.
    for (const KeyRow& row : keyTable()) {
        // The first column keeps each input on one line, and padding keeps
        // the two columns apart.
        html += QString("<tr><td style=\"padding-right:18px; white-space:pre;\"><b>%1</b></td><td>%2</td></tr>")
                    .arg(row.input.toHtmlEscaped(), row.action.toHtmlEscaped());
    }
    // Closes the table and the document opened above; the result is one self-contained rich-text
    // string.
    html += "</table></body></html>";
    return html;
}

// Header and separator lines first, each ending in "\n", so an empty table would still give a
// valid two-line Markdown table.
QString keyTableMarkdown()
{
    QString markdown = "| Input | Action |\n|---|---|\n";
    // Each row gives exactly one line, e.g. {"F", "fit the image to the view again"} becomes "| F
    // | fit the image to the view again |\n"; no escaping is done here.
    for (const KeyRow& row : keyTable())
        markdown += "| " + row.input + " | " + row.action + " |\n";
    return markdown;
}
