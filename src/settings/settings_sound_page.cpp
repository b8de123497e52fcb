/*
 * Fills the Sound page from the model's preferences: a live page is given a builder function,
 * which adds groups of rows for the main switches, the agent events, the focus timers, the startup
 * tune and custom files. Labels, notes and enabled states are worked out while the builder runs,
 * so they show the preferences of that moment. The preview buttons keep only the model pointer and
 * act when clicked, through the model, its host or a settings command. Event rows take their
 * label, tooltip and enabled state from one shared lookup, in which a sound file comes before a
 * built-in cue.
 */
#include "settings/settings_sound_page.h"

#include "core/language.h"
#include "model/model_links.h"
#include "model/model_services.h"
#include "model/nimbar_model.h"
#include "panel/controls/panel_font.h"
#include "settings/settings_blocks.h"
#include "settings/settings_controls.h"
#include "settings/settings_kit.h"
#include "settings/settings_general_page.h"
#include "settings/settings_palette.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>

namespace nimbar {
namespace {

using E = AgentSoundEvent;

// The secondary colour is read once and stored in this label's own palette, so the label keeps it
// until a new one is built. An empty `tip` gives no tooltip.
QLabel* sourceLabel(const QString& text, const QString& tip) {
  auto* label = new QLabel(text);
  label->setFont(nimbarFont(12));
  label->setToolTip(tip);
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, nimbarSettingsColors().secondary);
  label->setPalette(pal);
  return label;
}

// Label and button come in without a parent; adding them to the layout hands both to the box,
// which then owns them. The box itself still needs a parent from the caller.
QWidget* controlPair(QLabel* label, QWidget* button) {
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  row->addWidget(label);
  row->addWidget(button);
  return box;
}

// The source is looked up once, so label, tooltip and enabled state agree with each other. An
// event with neither a file nor a default cue reads "Off" and its preview button is disabled. The
// click passes only the event, not the source found here.
QWidget* eventRow(NimbarModel* model, E event, const QString& title, const QString& note) {
  const auto source = nimbarSoundSource(event, model->agentSoundsFolder(), model->pref->tone);
  auto* play = new NimbarSettingsIconButton("play.fill", LQ("试听：", "Preview: ") + title, {}, [model, event] {
    model->playAgentSound(event, 0, std::nullopt, true);
  });
  play->setObjectName(QString::fromStdString("nimbar-sound-preview-" + agentSoundEventName(event)));
  play->setEnabled(source.available);
  return new NimbarSettingsRow(title, note, controlPair(sourceLabel(source.label, source.file), play));
}

// Unlike eventRow, this row looks for no sound file: the button stays enabled, the tooltip is
// empty and the preview is a plain tone of `hertz`. `id` serves only to make the button's object
// name distinct.
QWidget* timerRow(NimbarModel* model, const QString& title, double hertz, const char* id) {
  auto* play = new NimbarSettingsIconButton("play.fill", LQ("试听：", "Preview: ") + title, {}, [model, hertz] {
    // The host is tested at click time, not at build time, because it can be unset; the click then
    // does nothing.
    if (!model->host) return;
    // Stopping comes before the new tone, so that a preview still sounding does not mix with it.
    model->host->stopSounds();
    model->host->playTone(hertz, true);
  });
  play->setObjectName(QString("nimbar-sound-preview-") + id);
  return new NimbarSettingsRow(title, "",
                               controlPair(sourceLabel(nimbarTimerToneLabel(model->pref->tone), ""), play));
}

// Both buttons run a named settings command on the model. They capture the raw pointer, so the
// model has to outlive them.
QWidget* folderButtons(NimbarModel* model) {
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  auto* open = nimbarSettingsAction(LQ("打开文件夹", "Open Folder"), [model] { runSettingsCommand(*model, "open-sounds"); });
  open->setObjectName("nimbar-settings-sounds-open");
  auto* import = nimbarSettingsAction(LQ("导入声音包…", "Import Sound Pack…"),
                                      [model] { runSettingsCommand(*model, "import-sounds"); });
  import->setObjectName("nimbar-settings-sounds-import");
  row->addWidget(open);
  row->addWidget(import);
  return box;
}

// `pref` is a reference used only while the rows are being built. The callbacks capture the model
// instead, so nothing keeps the reference after this returns.
void buildSound(QWidget* page, NimbarModel* model) {
  const auto& pref = *model->pref;
  auto* main = nimbarAddSettingsGroup(page, "");
  main->addRow(nimbarSettingsSwitch(LQ("播放提示音", "Play notification sounds"), "", "sound", pref.sound));
  // The formatter cuts off the fraction instead of rounding: 70.9 reads "70%".
  main->addRow(new NimbarSettingsSlider(LQ("音量", "Volume"), "", "volume", pref.volume, 0, 100, 10, std::nullopt,
                                        [](double v) { return QString::number(int(v)) + "%"; }));
  // The first string of each pair is the stored value, the second the shown text. The label
  // functions below compare against "classic" and "soft", so renaming a stored value here without
  // them would make those labels fall back to "Pixel".
  main->addRow(new NimbarSettingsRow(
      LQ("音色", "Tone"), "",
      nimbarSettingsPicker(LQ("音色", "Tone"), "tone", pref.tone,
                           {{"pixel", LQ("像素", "Pixel")}, {"soft", LQ("柔和", "Soft")}, {"classic", LQ("经典", "Classic")}})));

  auto* session = nimbarAddSettingsGroup(page, LQ("会话", "Session"));
  session->addRow(eventRow(model, E::start, LQ("会话开始", "Session Start"),
                           LQ("新的 AI 会话开始；可导入 start 声音文件", "A new AI session starts; import a start sound to enable")));
  session->addRow(eventRow(model, E::done, LQ("任务完成", "Task Complete"), LQ("AI 完成这一轮回复", "AI finished its turn")));
  session->addRow(eventRow(model, E::failed, LQ("任务出错", "Task Error"), LQ("执行失败或 API 错误", "Turn failure or API error")));

  auto* interactions = nimbarAddSettingsGroup(page, LQ("交互", "Interactions"));
  interactions->addRow(eventRow(model, E::attention, LQ("等待授权", "Approval Needed"),
                                LQ("需要你批准操作", "An action needs your permission")));
  interactions->addRow(eventRow(model, E::question, LQ("等待回答", "Answer Needed"),
                                LQ("AI 有问题需要你回答", "AI has a question for you")));
  interactions->addRow(eventRow(
      model, E::danger, LQ("危险操作", "Dangerous Action"),
      LQ("检测到需要留意的命令；「危险操作要确认」关掉时不响",
         "A potentially dangerous command was detected; silent when Confirm dangerous actions is off")));

  auto* focus = nimbarAddSettingsGroup(page, LQ("专注", "Focus"));
  // The two timer rows differ in pitch, 880 for the end of focus and 660 for the end of a break;
  // the label is the same for both because it depends on the tone preference alone.
  focus->addRow(timerRow(model, LQ("专注结束", "Focus Complete"), 880, "focus"));
  focus->addRow(timerRow(model, LQ("休息结束", "Break Complete"), 660, "break"));

  auto* startup = nimbarAddSettingsGroup(page, LQ("开机音乐", "Startup music"));
  startup->addRow(nimbarSettingsSwitch(LQ("开机音乐", "Startup music"),
                                       LQ("打开Nimbar时放一小段 8-bit 开机曲", "Play a short 8-bit tune when the nimbar turns on"),
                                       "startupMusic", pref.startupMusic));
  // Only the stop needs a host. The command is run in either case, after whatever was sounding has
  // been stopped.
  auto* tune = new NimbarSettingsIconButton("play.fill", LQ("试听开机曲", "Preview the startup tune"), {}, [model] {
    if (model->host) model->host->stopSounds();
    runSettingsCommand(*model, "play-startup");
  });
  tune->setObjectName("nimbar-sound-preview-startup");
  startup->addRow(new NimbarSettingsRow(LQ("试听开机曲", "Preview the startup tune"), "", tune));

  auto* custom = nimbarAddSettingsGroup(page, LQ("自定义提示音", "Custom sounds"),
                          LQ("命名为 attention、question、done、failed、danger、start 的文件会替换对应提示音。",
                             "Files named attention, question, done, failed, danger or start replace those sounds."));
  custom->addRow(new NimbarSettingsRow(LQ("声音文件夹", "Sounds folder"), QString::fromStdString(*model->message),
                                       folderButtons(model)));
}

}  // namespace

// The order of the tests is the priority: a file found for the event wins, then the built-in cue,
// then "Off". Only "classic" changes the cue label, so an event with a cue and the tone "soft"
// reads "Pixel". The file name is filled in just for the custom case, which leaves the tooltip
// empty otherwise.
NimbarSoundSource nimbarSoundSource(AgentSoundEvent event, const std::filesystem::path& dir, const std::string& tone) {
  if (const auto file = agentPlaybackSoundFile(event, dir))
    return {LQ("自定义", "Custom"), QString::fromStdString(file->filename().string()), true};
  if (agentDefaultCue(event)) return {tone == "classic" ? LQ("经典", "Classic") : LQ("像素", "Pixel"), "", true};
  return {LQ("关闭", "Off"), "", false};
}

// Only "soft" has its own label here; "classic" and unknown values read "Pixel", unlike in
// nimbarSoundSource.
QString nimbarTimerToneLabel(const std::string& tone) { return tone == "soft" ? LQ("柔和", "Soft") : LQ("像素", "Pixel"); }

QWidget* nimbarSoundPage(NimbarModel* model) { return new NimbarSettingsLivePage(model, buildSound); }

}  // namespace nimbar
