/*
 * Holds the companion's fixed texts: a small persona table with names and descriptions, and two
 * nested maps of lines, one Chinese and one English. The table feeds personaKeys, personaName and
 * personaDescription, while the banks repeat the same keys by hand, so a persona is complete only
 * with a row in the table and an entry in both banks. Names and descriptions pick their language
 * on each call through L; for the lines, the caller picks it by asking for one bank or the other.
 * The key list and the banks are built on first use and are read-only from then on.
 */
#include "sentence_banks.h"

#include "core/language.h"

namespace nimbar {

namespace {

// One picker row, with its texts in both languages. The pointers refer to string literals, which
// live as long as the program, so nothing is owned or freed and the table can be constexpr. The
// rows are filled by position and all five fields have one type, so reordering the fields without
// reordering the rows would still compile and show the wrong texts.
struct Persona {
  const char* key;
  const char* nameZh;
  const char* nameEn;
  const char* descriptionZh;
  const char* descriptionEn;
};

// The personas in the order the cat tab's picker lists them; the first one
// stands in for any key outside the list.
constexpr Persona kPersonas[] = {
    {"thalen", "塔伦", "Thalen", "清醒，但温柔 · 原创短句",
     "Clear-eyed, but gentle · original lines"},
    {"psych", "心理学", "Psychology", "接纳情绪，小步行动",
     "Accept the feeling, take a small step"},
    {"friend", "朋友", "Friend", "朴素地陪着你", "Simply keeping you company"},
};

// Compares the whole key and minds the case: "psych" gives the second row, while "Psych" and "psy"
// match nothing. The returned reference points into the static table, so it stays valid.
const Persona& persona(std::string_view key) {
  for (const auto& p : kPersonas)
    if (key == p.key)
      return p;
  // Falling back instead of failing lets the callers use the result without a check. It needs the
  // table to keep at least one row.
  return kPersonas[0];
}

} // namespace

// Built from the table and not from a bank, because std::map sorts its keys: walking a bank would
// give "friend", "psych", "thalen" instead of the picker's order.
const std::vector<std::string>& personaKeys() {
  // The lambda runs once, on the first call, and the language makes that initialisation
  // thread-safe. Later calls return the same vector, so a caller may keep the reference.
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> out;
    for (const auto& p : kPersonas)
      out.emplace_back(p.key);
    return out;
  }();
  return keys;
}

// The text is looked up afresh on each call, so a caller that stores the returned string keeps the
// language it was made in.
std::string personaName(std::string_view key) {
  const Persona& p = persona(key);
  return L(p.nameZh, p.nameEn);
}

// Uses the same lookup as personaName, so the name and the description of one key come from the
// same row, even for the fallback.
std::string personaDescription(std::string_view key) {
  const Persona& p = persona(key);
  return L(p.descriptionZh, p.descriptionEn);
}

// Unlike personaName, this has no fallback: an unknown persona or phase has no entry. The map is
// const, so operator[] does not compile on it; find() reports a missing key and at() throws.
// "pick" of "thalen" has four lines and the other lists have three, so a position must be chosen
// from the size of the list at hand.
const SentenceBank& sentenceBank() {
  // Placeholders are plain text here and nothing in the bank replaces them. Many lines have none:
  // under "thalen" and "focus" only the first line holds "{t}". Filling must therefore cope with a
  // line that has nothing to fill.
  static const SentenceBank bank{
      {"thalen",
       {{"pick",
         {"世界未必给你答案。「{s}」，这一步属于你。",
          "石头不会因为等待而变轻。挑一块，就从「{t}」开始推。",
          "不必先找到意义再动手。挑中的这件，就是今天的山坡。",
          "换一个也没关系。清醒地选，比勉强地做更诚实。"}},
        {"ready",
         {"荒诞的是等一个完美的时刻。现在就够了：「{s}」。",
          "没人规定你得喜欢「{t}」。但你可以决定，先碰它一下。",
          "推石头的人也是从第一步开始的。你的第一步是「{s}」。"}},
        {"focus",
         {"此刻只有你和「{t}」。其余的，先放在山脚下。",
          "专注是一种安静的反抗：对四散的世界，轻轻说不。",
          "不问结果，只看手上这一下。你正在做。"}},
        {"pause",
         {"停下来也是清醒的一部分。准备好了，再回到「{s}」。",
          "石头滚回去不算失败。你还记得路，这就够了。",
          "不想继续也正常。先看清自己，再决定往哪走。"}},
        {"break",
         {"休息不是逃离，是把自己还给自己。去看看窗外吧。",
          "山会一直在那里。现在你可以只是坐着。",
          "这几分钟，什么也不必证明。"}},
        {"end",
         {"这一轮推完了。石头还在，你也还在，这本身就值得。",
          "完成不等于圆满，但你确实推动了「{t}」。",
          "回头看看：刚才那段时间，是你自己的。"}}}},
      {"psych",
       {{"pick",
         {"不用等到有动力才开始。从「{s}」做起，动力常跟在行动后面。",
          "觉得哪件都难，是很常见的感受。挑一件最小的，就很好。",
          "不想做也是一种信号，不是错。换一个，看看哪件更愿意靠近。"}},
        {"ready",
         {"把目标缩小到两分钟能做完：「{s}」。",
          "有点抗拒很正常。可以对自己说：我只做第一步。",
          "开始前不必先准备好情绪。计时器会替你托住这一段。"}},
        {"focus",
         {"注意力飘走了也没关系，轻轻把它带回「{s}」。",
          "你不需要一直很投入，只需要还在这里。",
          "此刻只有一件事：「{t}」。其余的念头可以先记进 Idea。"}},
        {"pause",
         {"被打断后有点烦，是自然的反应。深呼吸一次，再看下一步。",
          "如果这一步太大，就再拆小一点，比如先做 5 分钟。",
          "暂停不代表你不行，只说明你需要一点缓冲。"}},
        {"break",
         {"休息是专注的一部分。站起来，喝口水，让眼睛离开屏幕。",
          "允许自己几分钟什么都不做，大脑会在后台慢慢整理。",
          "试着慢慢呼气，让呼气比吸气长一点。"}},
        {"end",
         {"留意一下：你刚完成了一段专注，这值得被看见。",
          "不管做了多少，你都给了「{t}」一段真实的时间。",
          "问问自己：想继续，还是想休息？两种都可以。"}}}},
      {"friend",
       {{"pick",
         {"就这件吧？「{t}」，我陪你。",
          "不想做就换，又没人看着。我们挑个顺手的。",
          "先别想太多，挑一个，做一点点就行。"}},
        {"ready",
         {"就从「{s}」开始，做完我们再说。", "我在旁边，你开个头就好。",
          "不用一次弄完，碰一下就算数。"}},
        {"focus",
         {"我不吵你，安静陪着。", "做得挺好的，慢慢来。",
          "累了就跟我说，我们歇会儿。"}},
        {"pause",
         {"停一下没事，我等你。", "卡住了吧？要不先做 5 分钟试试。",
          "想换一件也行，不丢人。"}},
        {"break",
         {"去伸个懒腰吧，我也眯一会儿。", "喝口水，不着急。",
          "休息就好好休息，别惦记了。"}},
        {"end",
         {"辛苦啦，这一轮结束了。", "刚才那段你真的在做，挺棒的。",
          "要歇一下，还是再来一轮？都听你的。"}}}},
  };
  return bank;
}

// Pairs with the Chinese bank by position: index 2 under "psych" and "focus" is the "{t}" line in
// both. The compiler does not check this, so a line must be added, removed or moved in both banks
// together, with the same placeholder. Otherwise a position chosen in one language would show
// another sentence in the other, or run past the end of its list.
const SentenceBank& sentenceBankEn() {
  // Adjacent literals are joined into one string, so the comma ends a sentence, not the source
  // row. A stray comma between two halves would split a sentence and shift the positions after it;
  // a missing one would merge two sentences.
  static const SentenceBank bank{
      {"thalen",
       {{"pick",
         {"The world may not hand you an answer. “{s}” — this step is yours.",
          "The stone won't get lighter by waiting. Pick one, and start pushing "
          "with “{t}”.",
          "You don't need to find meaning before you begin. The one you picked "
          "is today's hillside.",
          "Switching is fine. Choosing with clear eyes is more honest than "
          "forcing yourself."}},
        {"ready",
         {"The absurd thing is waiting for the perfect moment. Now is enough: "
          "“{s}”.",
          "No one says you have to like “{t}”. But you can decide to touch it "
          "first.",
          "Whoever pushes the stone starts with one step. Yours is “{s}”."}},
        {"focus",
         {"Right now it's just you and “{t}”. Leave the rest at the foot of "
          "the hill.",
          "Focus is a quiet rebellion: a soft no to a scattered world.",
          "Don't ask about the outcome. Just this one move. You're doing it."}},
        {"pause",
         {"Stopping is part of seeing clearly. When you're ready, come back to "
          "“{s}”.",
          "The stone rolling back isn't failure. You still remember the way, "
          "and that's enough.",
          "Not wanting to go on is normal. See yourself clearly first, then "
          "decide where to go."}},
        {"break",
         {"A break isn't escape. It's giving yourself back to yourself. Go "
          "look out the window.",
          "The mountain will still be there. For now, you can just sit.",
          "For these few minutes, you don't have to prove anything."}},
        {"end",
         {"This round is pushed. The stone is still here, and so are you — "
          "that alone counts.",
          "Finishing isn't perfection, but you really did move “{t}”.",
          "Look back: that stretch of time was yours."}}}},
      {"psych",
       {{"pick",
         {"You don't need motivation to begin. Start with “{s}” — motivation "
          "often follows action.",
          "Feeling like everything is hard is very common. Picking the "
          "smallest one is great.",
          "Not wanting to do it is a signal, not a mistake. Switch and see "
          "which one feels easier to approach."}},
        {"ready",
         {"Shrink the goal to something you can finish in two minutes: “{s}”.",
          "A bit of resistance is normal. You can tell yourself: I'll only do "
          "the first step.",
          "You don't need to feel ready first. The timer will hold this "
          "stretch for you."}},
        {"focus",
         {"If your attention drifts, that's okay. Gently bring it back to "
          "“{s}”.",
          "You don't need to be fully absorbed. You just need to still be "
          "here.",
          "Only one thing right now: “{t}”. Other thoughts can go into Ideas "
          "for later."}},
        {"pause",
         {"Feeling annoyed after an interruption is natural. Take a breath, "
          "then look at the next step.",
          "If this step is too big, break it down further — try just 5 "
          "minutes.",
          "Pausing doesn't mean you can't do it. It means you need a little "
          "buffer."}},
        {"break",
         {"Rest is part of focus. Stand up, drink some water, let your eyes "
          "leave the screen.",
          "Let yourself do nothing for a few minutes. Your brain will keep "
          "sorting things out in the background.",
          "Try breathing out slowly, making each exhale a little longer than "
          "the inhale."}},
        {"end",
         {"Notice this: you just finished a stretch of focus. That deserves to "
          "be seen.",
          "However much you did, you gave “{t}” real time.",
          "Ask yourself: keep going, or take a break? Either is fine."}}}},
      {"friend",
       {{"pick",
         {"How about this one? “{t}” — I'm with you.",
          "Don't feel like it? Switch, nobody's watching. Let's pick an easy "
          "one.",
          "Don't overthink it. Pick one and do a tiny bit."}},
        {"ready",
         {"Start with “{s}”, and we'll talk after.",
          "I'm right here. Just get it started.",
          "No need to finish it all. Touching it counts."}},
        {"focus",
         {"I won't bother you. Just keeping you quiet company.",
          "You're doing well. Take it slow.",
          "Tell me when you're tired and we'll take a rest."}},
        {"pause",
         {"Stopping is fine. I'll wait for you.",
          "Stuck? Maybe try just 5 minutes.",
          "Switching to something else is fine too. Nothing to be embarrassed "
          "about."}},
        {"break",
         {"Go stretch. I'll take a little nap too.",
          "Have some water. No rush.",
          "When you rest, really rest. Don't worry about it."}},
        {"end",
         {"Nice work, this round is done.",
          "You really were doing it just now. That's great.",
          "Want a break, or another round? Your call."}}}},
  };
  return bank;
}

} // namespace nimbar
