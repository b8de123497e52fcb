#pragma once

#include "core/snapshot.h"

#include <QString>
#include <QStringList>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTextDocument;

namespace nimbar {

// The mark of a picture's place in journal text (OBJECT REPLACEMENT CHARACTER).
inline constexpr char16_t journalImageMark = 0xFFFC;
// The width of the time column in front of a journal row.
inline constexpr double journalTimeColumn = 48;
// The property of a picture's character format that holds its file.
inline constexpr int journalImageFileProperty = 0x100100;

// Renders one journal entry as read-only rich text: headings, to-dos,
// bullets, numbered items, quotes, fenced code, pipe tables, inline
// Markdown, task references ("[[title]]") and pictures. Task references
// resolve through the entry's stored links, else by an exact title; a
// resolved one links to journalTaskUrl. Pictures are the n-th name of
// note.images for the n-th mark, looked up in `imageDirs`; the text holds
// them as image resources named by their file. A picture not read yet
// stands as its placeholder while it is read off the main thread
// (journalCachedImage); render again when it arrives. Main thread; the
// result is shared: read, lay out and paint it, never edit it.
std::shared_ptr<QTextDocument> journalRenderedText(const NimbarNote& note, const std::vector<NimbarTask>& tasks,
                                                   double fontSize, bool light,
                                                   const std::vector<std::string>& imageDirs);
// The same text with the time column in front: every paragraph moved
// right by the column, the first line starting with `time` and a tab.
std::shared_ptr<QTextDocument> journalRowText(const QTextDocument& text, const QString& time);
// The height of rendered text laid out at `width`: the used height rounded
// up plus 6, at least 20.
double journalRenderedHeight(const QTextDocument& text, double width);
// The text width of a journal row for a panel width: max(width - 48, 140).
double journalRowWidth(double panelWidth);

// The first regular file dirs[i]/name.{png,jpg,jpeg,webp,gif} (a FIFO, a
// device or a folder of that name is passed over); none for an empty name
// or one with other characters than letters, digits and "-".
std::optional<std::filesystem::path> journalImageFile(const QString& name, const std::vector<std::string>& dirs);
// The cells of a pipe-table line ("\|" is a literal bar; bars between
// backticks do not split).
QStringList journalTableCells(const QString& line);
// The column alignments of a delimiter line ("---", ":-:", "--:"), none when
// the line is no delimiter line.
std::optional<std::vector<Qt::Alignment>> journalTableAlignments(const QString& line);

// The link of a task reference: "zarn-task://" and the percent-encoded id.
QString journalTaskUrl(const std::string& taskId);
// The task id of such a link, read from its text (never lower-cased); none
// for any other link.
std::optional<std::string> journalTaskIdOfLink(const QString& href);
// True for an http or https link, whatever the case of its scheme.
bool journalWebLink(const QString& href);

}  // namespace nimbar
