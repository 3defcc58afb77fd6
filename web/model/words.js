// Every word the page shows or says, in one table per language: English and Japanese, by the
// same keys. A word is a string, or a function of what it says (counts, names), giving a
// string, or a list of strings and { code } for a file name shown as code. Kept as they are in
// both: file names and extensions, the register abbreviations (AR DR SR RR SL TL KS ML DT, ALG,
// FB, AMS, PMS), MIDI, WAV, dB, Hz, ms, key names, Shift_JIS and Windows-1252, browsers' names.
// Japanese as Japanese FM software and manuals write it: アルゴリズム, オペレーター, 音色 and so on,
// the final long vowel kept, digits, Latin letters and units half-width. No DOM: a classic
// script, the same in the page (where it defines `fmb2fxbWords`) and in Node.
(function (root) {
  "use strict";

  // A count as the page writes it, in either language: 5,000.
  const count = (n) => n.toLocaleString("en-US");
  const plural = (n, one, many) => `${count(n)} ${n === 1 ? one : many}`;
  const nnn = (n) => String(n).padStart(3, "0");
  const hertz = (rate) => Math.round(rate).toLocaleString("en-US");
  const quoted = (texts) => texts.map((text) => `\u201c${text}\u201d`).join(", ");

  const en = {
    "page.title": "fmb2fxb: source banks to plug-in banks",
    "page.intro": ["Converts banks of four-operator FM voices (", { code: ".fmb" }, ") into plug-in banks (",
      { code: ".fxb" }, ") with the same code as the ", { code: "fmb2fxb" }, " program, here in your browser. " +
      "Everything happens on your machine: the page fetches nothing and uploads nothing."],
    "page.drop": "Drop source banks, voice dumps or a folder here, or click here or press Enter to choose files.",
    "page.choose": ["Choose source banks or voice dumps (", { code: ".syx" }, ")"],
    "page.folder": ["Choose a folder (its ", { code: ".fmb" }, " and ", { code: ".syx" }, " files)"],
    "page.encoding": "Show voice names as",
    "encoding.auto": "Shift_JIS where they read as such, else Windows-1252",
    "encoding.western": "Windows-1252 (Western)",
    "encoding.japanese": "Shift_JIS (Japanese)",
    "page.loading": "Loading…",
    "page.cancel": "Cancel",
    "page.removeAll": "Remove all",
    "page.about": "About",
    "page.aboutText": ["Only the first 6152 bytes of each file are read, so a huge file chosen by mistake " +
      "costs nothing. Each bank is offered under the name the ", { code: "fmb2fxb" }, " program gives it, " +
      "where every browser saves that name as it stands and no other bank of the batch would take it; " +
      "otherwise under a name that is saved as shown, which the page says beside the bank."],
    "voice.empty": "(empty)",
    "wav.label": (v, name) => `WAV of voice ${v}, ${name}`,
    "newBank.path": "the new bank",
    "status.ready": "Ready.",
    "status.listing": (banks) => `Listing the voices of ${count(banks)} banks…`,
    "status.removedOne": (path) => `Removed ${path}.`,
    "status.removed": (banks) => `Removed ${plural(banks, "bank", "banks")}.`,
    "status.failed": (reason) => `Could not convert: ${reason}.`,
    "status.noBanks": "No banks found.",
    "status.converting": (done, total, waiting) => `Converting ${count(done)} of ${count(total)}` +
      `${waiting ? `; ${plural(waiting, "later choice waits", "later choices wait")}` : ""}…`,
    "status.converted": (files, skipped, onPage) => `${plural(files, "file", "files")} converted` +
      (skipped ? `, ${plural(skipped, "file", "files")} skipped` : "") +
      (onPage ? `; ${plural(onPage, "bank", "banks")} on the page.` : "."),
    "status.cancelled": "Cancelled: the banks on the page stay.",
    "alert.unreadable": (path, reason) => ["Could not read ", { code: path },
      `: ${reason}. What could be read is converted.`],
    "alert.noBanks": "No .fmb or .syx files in what was chosen: the banks on the page stay.",
    "list.search": "Search voices",
    "list.anyAlgorithm": "any",
    "list.hideDuplicates": "Hide duplicates",
    "list.hideSilent": "Hide silent voices",
    "list.playOnSelect": "Play on select",
    "list.playThrough": "Play through",
    "list.moreLikeThis": "More like this",
    "list.back": "Back to the list",
    "list.voices": "Voices",
    "list.heading": "Every voice",
    "list.algorithm": "Algorithm",
    "list.bank": "Bank",
    "list.hint": "Arrow keys step through the voices; Enter plays; the computer keys play the selected voice.",
    "list.sameSound": "same sound",
    "list.alike": (percent) => `${percent}% alike`,
    "list.sameAs": [" same as ", ""],
    "list.shown": (shown, total) => `${count(shown)} of ${count(total)} voices shown.`,
    "list.voice": (name, bank, index) => `${name} (${bank} ${nnn(index)})`,
    "list.ranked": (voices, voice) => `${count(voices)} voices, nearest first: ranked by how alike ` +
      `they sound to ${voice}.`,
    "list.ranking": (voices, voice) => `Ranking ${count(voices)} voices by how alike they sound to ${voice}…`,
    "list.allBanks": "all banks",
    "list.selectFirst": "Select a voice in the list first: More like this ranks every voice against it.",
    "banks.sketch": "sketch of the envelopes of operators 1 to 4",
    "banks.envelopes": "Envelopes: ",
    "banks.operator": (n) => `operator ${n}`,
    "banks.play": "Play",
    "banks.playLabel": (v, name) => `Play voice ${v}, ${name}`,
    "banks.silent": "silent",
    "banks.lost": "lost",
    "banks.caption": (path) => ["Voices of ", { name: path }],
    "banks.number": "No.",
    "banks.name": "Name",
    "banks.hear": "Hear it",
    "banks.envelopesHeading": "Envelopes (a sketch: operators 1 to 4)",
    "banks.chosen": "chosen",
    "banks.dumpNote": (voices, lost, others) => `A voice dump of ${plural(voices, "voice", "voices")}, ` +
      `as ${voices === 1 ? "voice 0" : `voices 0 to ${voices - 1}`}; the rest are empty. ` +
      (lost === 0 ? "Every voice came across whole."
        : voices === 1 ? "It lost something the bank cannot hold, said beside it and in the Player."
          : `${count(lost)} of them lost something the bank cannot hold, said beside each and in the Player.`) +
      (others ? ` ${plural(others, "message", "messages")} of another kind left out.` : ""),
    "banks.short": (size, whole, first) => `${count(size)} of ${count(whole)} bytes: ` +
      `${first === 127 ? "voice 127 is" : `voices ${first} to 127 are`} empty or cut short.`,
    "banks.listing": "Voice listing (.txt)",
    "banks.listingSaved": (as) => [": every value, as text, saved as ", { code: as }],
    "banks.refusalMeaning": "",
    "banks.bank": "Bank (.fxb)",
    "banks.bankSaved": (as) => [": load it in the plug-in, saved as ", { code: as }],
    "banks.bankRenamed": (programs, as) => [": load it in the plug-in. The program writes ", { code: programs },
      "; saved here as ", { code: as }],
    "banks.source": "Source bank (.fmb)",
    "banks.sourceSaved": (as) => [": the dump's voices as a source bank, for the program too, saved as ", { code: as }],
    "banks.voices": "The 128 voices",
    "banks.remove": "Remove",
    "banks.removeLabel": (path) => `Remove ${path}`,
    "banks.edit": "Edit as new bank",
    "banks.editLabel": (path) => `Edit as new bank: ${path}`,
    "banks.names": "Voice names",
    "banks.namesLabel": (path) => `Voice names of ${path}`,
    "banks.judged": (judged) => `as judged: ${judged}`,
    "banks.wavs": "WAVs (.zip)",
    "banks.wavsLabel": (path) => `WAVs (.zip) of ${path}`,
    "banks.rendering": (v) => ` Rendering voice ${v} of 128…`,
    "banks.savedAs": (as) => [", saved as ", { code: as }],
    "refused.checksum": "Not read as a voice dump: a voice message's checksum does not add up, so the dump " +
      "is damaged (a bank quietly missing voices would be worse than none), so no bank.",
    "refused.cut short": "Not read as a voice dump: it is cut short (the file ends inside a message, or a " +
      "message is shorter than it says), so no bank.",
    "refused.not a voice dump": "Not read as a voice dump: it holds no voice dump of the four-operator " +
      "synthesizers (another synthesizer's dump, a performance dump, or no dump at all), so no bank.",
    "refused.too large": "Not read as a voice dump: it is larger than 16 MiB, far more than any voice dump, so no bank.",
    "banks.tooShort": (size, shortest) => `${plural(size, "byte", "bytes")}: not one whole voice (a bank's ` +
      `header and a voice take ${count(shortest)} bytes), so no bank.`,
    "banks.convertAnyway": "Convert anyway",
    "banks.notNamed": "Not named .fmb, so not converted as a bank.",
    "banks.clash": (banks, name, holder, pairs) => [
      `${banks === 1 ? "This bank" : banks === 2 ? "Both of these" : `All ${banks} of these`} would be saved as `,
      { code: name },
      ...(holder ? [", the name of ", { code: holder }, " on the page already, so "]
        : [" (the program's name for each), so each is "]),
      `${holder ? (banks === 1 ? "it is " : "each is ") : ""}saved as its source's name instead: `,
      ...pairs.flatMap(([path, as], i) => [i === 0 ? "" : ", ", { code: path }, " as ", { code: as }]), "."],
    "banks.moreClashes": (more) => `And ${plural(more, "more name", "more names")} that several banks ` +
      "would share: each of those banks is saved as its source's name instead, as its item says.",
    "player.clip": "Clip",
    "player.values": "The voice's algorithm and values",
    "player.stopAll": "Stop all sound",
    "player.volume": "Volume",
    "player.velocity": "Velocity",
    "player.compare": "Compare",
    "player.player": "Player",
    "player.silentKeys": (notes, reason) => `Silent: ${notes.join(", ")}. This voice cannot sound: ${reason}.`,
    "player.sounding": (notes) => `Sounding: ${notes.length ? notes.join(", ") : "none"}.`,
    "player.clipped": "Clipped in the last second",
    "player.notClipped": "No clipping in the last second",
    "player.title": (index, name, path) => [`Voice ${index}, `, name, ", of ", { name: path }],
    "player.silent": (reason) => `Silent: ${reason}.`,
    "player.lost": "Not in the bank, from the voice dump: ",
    "player.none": "No voice chosen: a voice's Play button chooses one.",
    "silent.no-output": "pan 0 sends it to neither output",
    "silent.no-attack": "no carrier has an attack (attack rate 0)",
    "silent.too-quiet": "every carrier is at total level 100 or more",
    "silent.no-attack-or-quiet": "every carrier has attack rate 0 or total level 100 or more",
    "sound.noAudio": (reason) => `Sound: this browser gives the page no audio (${reason}); nothing plays here, ` +
      "but each voice's WAV can still be saved.",
    "sound.suspended": "Sound: the browser keeps the page's audio suspended (is there an audio device?); " +
      "nothing plays here, but each voice's WAV can still be saved.",
    "sound.resampled": (rate, engine) => `Sound: the browser plays at ${hertz(rate)} Hz; the engine's ` +
      `${hertz(engine)} Hz is resampled to it.`,
    "sound.noWorklet": (reason) => `Sound: the page's audio worklet did not start (${reason}); nothing plays ` +
      "here, but each voice's WAV can still be saved.",
    "midi.none": "MIDI: this browser offers no Web MIDI, so the computer keyboard and the keys above play.",
    "midi.switchOn": "Play from MIDI inputs",
    "midi.inputs": (inputs) => `${inputs === 1 ? "1 MIDI input plays" : `${inputs} MIDI inputs play`} the chosen voice.`,
    "midi.refused": (reason) => `MIDI was not allowed: ${reason}.`,
    "keys.octaveDown": "Octave down",
    "keys.octaveUp": "Octave up",
    "keys.computerBefore": "Computer keyboard: A W S E D F T G Y H U J K play ",
    "keys.computerAfter": "; Z and X move an octave down and up. Escape stops all sound.",
    "keys.range": (from, to) => `${from} to ${to}`,
    "keys.keys": (range) => `Keys, ${range}`,
    "keys.beyond": (name, low, high) => `${name}: the engine plays ${low} to ${high}`,
    "compare.voice": (index, name, path) => [`voice ${index}, `, name, ", of ", { name: path }],
    "compare.waiting": ["A is ", ". Choose B, the voice to compare it with."],
    "compare.operatorField": (k, field) => `operator ${k} ${field}`,
    "compare.differing": (values) => (values === 0 ? "A and B are the same sound."
      : `A and B differ in ${values} ${values === 1 ? "value" : "values"}.`),
    "compare.playA": "Play A",
    "compare.playB": "Play B",
    "compare.table": "Compare",
    "compare.value": "value",
    "compare.same": "same?",
    "compare.isSame": "same",
    "compare.differs": "differs",
    "zip.making": (banks) => `All ${count(banks)} banks in one zip: being made…`,
    "zip.all": (banks) => `All ${count(banks)} banks in one zip`,
    "newBank.add": "Add to new bank",
    "newBank.undo": "Undo",
    "newBank.redo": "Redo",
    "newBank.heading": "New bank",
    "newBank.voiceName": "Voice name",
    "newBank.bankName": "Bank name",
    "newBank.selectFirst": "Select a voice in the list of every voice first (a Play button selects its voice " +
      "there): nothing was added.",
    "newBank.full": "The new bank is full: every one of its 128 slots holds a voice. Nothing was added.",
    "newBank.added": (at) => `Added to slot ${at}.`,
    "newBank.bytes": (used, encoding) => `${used} of 8 bytes (${encoding})`,
    "newBank.refused": (character, encoding) => `\u201c${character}\u201d cannot be written in ${encoding}, ` +
      "this voice's encoding: the name is not changed.",
    "newBank.tooLong": (encoding, dropped, whole) => `A name holds at most 8 bytes in ${encoding}: ` +
      (whole ? `\u201c${dropped}\u201d is not added.` : `what was added is cut before \u201c${dropped}\u201d.`),
    "newBank.renamed": (at) => `Slot ${at} renamed.`,
    "newBank.write": (texts, encoding) => (texts.length === 1 ? `Write ${quoted(texts)} in ${encoding}`
      : `Write ${texts.length} names in ${encoding}`),
    "newBank.written": (texts, encoding) => `Written in ${encoding}: ${quoted(texts)}.`,
    "newBank.mixed": "This bank now mixes Shift_JIS and Windows-1252 names: one of them will read wrong " +
      "when it is opened again.",
    "newBank.unwritable": (texts, encoding) => `${quoted(texts)} cannot be written in ${encoding}.`,
    "newBank.noName": "A bank needs a name.",
    "newBank.nameTooLong": (most, has) => `A bank name holds at most ${count(most)} bytes in UTF-8: this one ` +
      `has ${count(has)}. Nothing is saved until it is shorter.`,
    "newBank.fxbRefused": "error: a bank name holding .fxb is refused, as the program refuses such a source.",
    "newBank.fmb": "New bank (.fmb)",
    "newBank.fxb": "New bank (.fxb)",
    "newBank.listing": "New bank listing (.txt)",
    "newBank.replace": (path) => `Replace the new bank's voices with those of ${path}?`,
    "newBank.holds": (path) => `The new bank holds the voices of ${path}.`,
    "picture.heading": (alg, fb) => `Algorithm ${alg}, feedback ${fb}`,
    "picture.modulates": (from, to) => `operator ${from} modulates ${to}`,
    "picture.output": "output",
    "picture.feedback": "operator 1 feeds back on itself",
    "picture.reaches": (operators) => `${operators.join(", ")} ${operators.length === 1 ? "reaches" : "reach"} the output`,
    "picture.label": (alg, fb, said) => `Algorithm ${alg}, feedback ${fb}: ${said.join("; ")}`,
    "values.noLfo": "does nothing: a record holds no LFO",
    "values.fbTop": (fb) => ` (${fb}: its top bit is not feedback)`,
    "values.unheard": (value) => `${value} (no LFO)`,
    "values.voice": "Voice values",
    "values.of": "of",
    "values.fb": "feedback, fb & 7",
    "values.pan": "pan",
    "values.panBits": "bit 1 left, bit 0 right",
    "values.voiceRow": "voice",
    "values.operators": "Operator values",
    "values.dt2": "coarse detune, sr >> 6",
    "values.tl": "tl & 127, 0.75 dB a unit",
    "values.operator": (k) => `operator ${k}`,
  };

  const ja = {
    "page.title": "fmb2fxb: ソースバンクをプラグイン用のバンクに",
    "page.intro": ["4オペレーターFM音色のバンク（", { code: ".fmb" }, "）を、", { code: "fmb2fxb" },
      "プログラムと同じコードで、プラグイン用のバンク（", { code: ".fxb" }, "）にこのブラウザーの中で変換します。" +
      "すべてお使いのコンピューターの中で行われ、このページは何も取得せず、何も送信しません。"],
    "page.drop": "ここにソースバンク、音色ダンプ、フォルダーをドロップしてください。ここをクリックするか、" +
      "Enterキーを押してファイルを選ぶこともできます。",
    "page.choose": ["ソースバンクか音色ダンプ（", { code: ".syx" }, "）を選ぶ"],
    "page.folder": ["フォルダーを選ぶ（中の", { code: ".fmb" }, "と", { code: ".syx" }, "ファイル）"],
    "page.encoding": "音色名の文字コード",
    "encoding.auto": "Shift_JISとして読めるバンクはShift_JIS、ほかはWindows-1252",
    "encoding.western": "Windows-1252（欧文）",
    "encoding.japanese": "Shift_JIS（日本語）",
    "page.loading": "読み込み中…",
    "page.cancel": "キャンセル",
    "page.removeAll": "すべて取り除く",
    "page.about": "このページについて",
    "page.aboutText": ["各ファイルは先頭の6152バイトだけを読むので、間違えて大きなファイルを選んでも負担はありません。" +
      "各バンクには", { code: "fmb2fxb" }, "プログラムが付ける名前を使います。ただし、どのブラウザーでもその名前のまま" +
      "保存でき、同じ選択のほかのバンクと重ならない場合に限ります。そうでない場合は表示どおりに保存される名前を使い、" +
      "そのことをバンクの横に示します。"],
    "voice.empty": "（空）",
    "wav.label": (v, name) => `音色${v}「${name}」のWAV`,
    "newBank.path": "新しいバンク",
    "status.ready": "準備ができました。",
    "status.listing": (banks) => `${count(banks)}バンクの音色を一覧にしています…`,
    "status.removedOne": (path) => `${path}を取り除きました。`,
    "status.removed": (banks) => `${count(banks)}バンクを取り除きました。`,
    "status.failed": (reason) => `変換できませんでした（${reason}）。`,
    "status.noBanks": "バンクが見つかりません。",
    "status.converting": (done, total, waiting) => `${count(total)}件中${count(done)}件を変換中` +
      `${waiting ? `（あとの選択${count(waiting)}件が待っています）` : ""}…`,
    "status.converted": (files, skipped, onPage) => `${count(files)}ファイルを変換しました` +
      (skipped ? `（${count(skipped)}ファイルは対象外）` : "") +
      (onPage ? `。ページには${count(onPage)}バンクあります。` : "。"),
    "status.cancelled": "キャンセルしました。ページのバンクはそのままです。",
    "alert.unreadable": (path, reason) => [{ code: path }, `を読めませんでした（${reason}）。読めた分を変換します。`],
    "alert.noBanks": "選んだものの中に.fmbファイルも.syxファイルもありません。ページのバンクはそのままです。",
    "list.search": "音色を検索",
    "list.anyAlgorithm": "すべて",
    "list.hideDuplicates": "重複を隠す",
    "list.hideSilent": "鳴らない音色を隠す",
    "list.playOnSelect": "選ぶと鳴らす",
    "list.playThrough": "順に鳴らす",
    "list.moreLikeThis": "似た音色を探す",
    "list.back": "一覧に戻る",
    "list.voices": "音色",
    "list.heading": "すべての音色",
    "list.algorithm": "アルゴリズム",
    "list.bank": "バンク",
    "list.hint": "矢印キーで音色を順に選び、Enterキーで鳴らします。コンピューターのキーで選んだ音色を演奏できます。",
    "list.sameSound": "同じ音",
    "list.alike": (percent) => `類似度${percent}%`,
    "list.sameAs": [" （", "と同じ音）"],
    "list.shown": (shown, total) => `${count(total)}音色中 ${count(shown)}音色を表示`,
    "list.voice": (name, bank, index) => `${name}（${bank} ${nnn(index)}）`,
    "list.ranked": (voices, voice) => `${voice}に似ている順に${count(voices)}音色を表示`,
    "list.ranking": (voices, voice) => `${count(voices)}音色を${voice}に似ている順に並べています…`,
    "list.allBanks": "すべてのバンク",
    "list.selectFirst": "先に一覧で音色を選んでください。「似た音色を探す」は、その音色に似ている順にすべての音色を並べます。",
    "banks.sketch": "オペレーター1〜4のエンベロープの略図",
    "banks.envelopes": "エンベロープ: ",
    "banks.operator": (n) => `オペレーター${n}`,
    "banks.play": "鳴らす",
    "banks.playLabel": (v, name) => `音色${v}「${name}」を鳴らす`,
    "banks.silent": "鳴らない",
    "banks.lost": "失われた値",
    "banks.caption": (path) => [{ name: path }, "の音色"],
    "banks.number": "番号",
    "banks.name": "名前",
    "banks.hear": "試聴",
    "banks.envelopesHeading": "エンベロープ（略図: オペレーター1〜4）",
    "banks.chosen": "選択中",
    "banks.dumpNote": (voices, lost, others) => `${count(voices)}音色の音色ダンプです。` +
      `音色${voices === 1 ? "0" : `0〜${voices - 1}`}に入れ、残りは空です。` +
      (lost === 0 ? "どの音色もそのまま移せました。"
        : `${voices === 1 ? "この音色" : `そのうち${count(lost)}音色`}は、バンクに入らない値が失われました（横とプレーヤーに表示）。`) +
      (others ? `ほかの種類のメッセージ${count(others)}件は除きました。` : ""),
    "banks.short": (size, whole, first) => `${count(whole)}バイト中${count(size)}バイト: ` +
      `音色${first === 127 ? "127" : `${first}〜127`}は空か、途中で切れています。`,
    "banks.listing": "音色リスト（.txt）",
    "banks.listingSaved": (as) => ["：すべての値をテキストで。保存名 ", { code: as }],
    "banks.refusalMeaning": "（.fxbファイルは変換できません。.fmbファイルを選んでください。）",
    "banks.bank": "バンク（.fxb）",
    "banks.bankSaved": (as) => ["：プラグインで読み込めます。保存名 ", { code: as }],
    "banks.bankRenamed": (programs, as) => ["：プラグインで読み込めます。プログラムは", { code: programs },
      "を書き出しますが、ここでは", { code: as }, "として保存します"],
    "banks.source": "ソースバンク（.fmb）",
    "banks.sourceSaved": (as) => ["：ダンプの音色をソースバンクに（プログラムでも使えます）。保存名 ", { code: as }],
    "banks.voices": "128音色",
    "banks.remove": "取り除く",
    "banks.removeLabel": (path) => `${path}を取り除く`,
    "banks.edit": "新しいバンクとして編集",
    "banks.editLabel": (path) => `${path}を新しいバンクとして編集`,
    "banks.names": "音色名の文字コード",
    "banks.namesLabel": (path) => `${path}の音色名の文字コード`,
    "banks.judged": (judged) => `判定どおり: ${judged}`,
    "banks.wavs": "WAV（.zip）",
    "banks.wavsLabel": (path) => `${path}のWAV（.zip）`,
    "banks.rendering": (v) => ` 128音色中${v}音色目を書き出し中…`,
    "banks.savedAs": (as) => ["。保存名 ", { code: as }],
    "refused.checksum": "音色ダンプとして読めませんでした。音色メッセージのチェックサムが合わず、ダンプが壊れている" +
      "（黙って音色が欠けたバンクは、ないより悪い）ため、バンクはありません。",
    "refused.cut short": "音色ダンプとして読めませんでした。途中で切れている（メッセージの途中でファイルが終わるか、" +
      "メッセージが記載より短い）ため、バンクはありません。",
    "refused.not a voice dump": "音色ダンプとして読めませんでした。4オペレーターのシンセサイザーの音色ダンプがない" +
      "（ほかのシンセサイザーのダンプ、パフォーマンスのダンプ、またはダンプではない）ため、バンクはありません。",
    "refused.too large": "音色ダンプとして読めませんでした。16 MiBより大きく、どの音色ダンプよりもはるかに大きいため、" +
      "バンクはありません。",
    "banks.tooShort": (size, shortest) => `${count(size)}バイト: 音色がひとつも丸ごと入っていない` +
      `（バンクのヘッダーと1音色で${count(shortest)}バイト）ため、バンクはありません。`,
    "banks.convertAnyway": "それでも変換する",
    "banks.notNamed": "名前が.fmbで終わらないので、バンクとして変換していません。",
    "banks.clash": (banks, name, holder, pairs) => [
      `${banks === 1 ? "このバンク" : `これら${banks}バンク`}は`, { code: name },
      ...(holder ? ["として保存されるはずでしたが、その名前はページの", { code: holder }, "がすでに使っているため"]
        : ["（プログラムが付ける名前）として保存されるはずでしたが、重なるため"]),
      "、代わりにソースの名前で保存します: ",
      ...pairs.flatMap(([path, as], i) => [i === 0 ? "" : "、", { code: path }, " → ", { code: as }]), "。"],
    "banks.moreClashes": (more) => `ほかにも複数のバンクで重なる名前が${count(more)}件あります。` +
      "それらのバンクはソースの名前で保存します（各項目に表示）。",
    "player.clip": "クリップ",
    "player.values": "音色のアルゴリズムと値",
    "player.stopAll": "すべての音を止める",
    "player.volume": "音量",
    "player.velocity": "ベロシティー",
    "player.compare": "比較",
    "player.player": "プレーヤー",
    "player.silentKeys": (notes, reason) => `無音: ${notes.join("、")}。この音色は鳴りません（${reason}）。`,
    "player.sounding": (notes) => `発音中: ${notes.length ? notes.join("、") : "なし"}`,
    "player.clipped": "直前の1秒にクリップしました",
    "player.notClipped": "直前の1秒にクリップはありません",
    "player.title": (index, name, path) => [{ name: path }, `の音色${index}「`, name, "」"],
    "player.silent": (reason) => `鳴りません: ${reason}。`,
    "player.lost": "音色ダンプにあってバンクに入らない値: ",
    "player.none": "音色が選ばれていません。音色の「鳴らす」ボタンで選べます。",
    "silent.no-output": "パン0で、どちらの出力にも送られない",
    "silent.no-attack": "どのキャリアにもアタックがない（アタックレート0）",
    "silent.too-quiet": "すべてのキャリアがトータルレベル100以上",
    "silent.no-attack-or-quiet": "すべてのキャリアがアタックレート0かトータルレベル100以上",
    "sound.noAudio": (reason) => `音: このブラウザーではページから音を出せません（${reason}）。ここでは鳴りませんが、` +
      "各音色のWAVは保存できます。",
    "sound.suspended": "音: ブラウザーがページの音を止めたままです（オーディオ機器はありますか？）。ここでは鳴りませんが、" +
      "各音色のWAVは保存できます。",
    "sound.resampled": (rate, engine) => `音: ブラウザーは${hertz(rate)} Hzで再生します。エンジンの${hertz(engine)} Hzを` +
      "それに変換しています。",
    "sound.noWorklet": (reason) => `音: ページのオーディオワークレットが起動しませんでした（${reason}）。ここでは` +
      "鳴りませんが、各音色のWAVは保存できます。",
    "midi.none": "MIDI: このブラウザーはMIDI機器に対応していないので、コンピューターのキーボードと上の鍵盤で演奏してください。",
    "midi.switchOn": "MIDI入力で演奏する",
    "midi.inputs": (inputs) => `${inputs}個のMIDI入力で、選んだ音色を演奏します。`,
    "midi.refused": (reason) => `MIDIが許可されませんでした（${reason}）。`,
    "keys.octaveDown": "1オクターブ下げる",
    "keys.octaveUp": "1オクターブ上げる",
    "keys.computerBefore": "コンピューターのキーボード: A W S E D F T G Y H U J Kで",
    "keys.computerAfter": "を演奏します。ZとXで1オクターブ下げ・上げ、Escapeキーですべての音を止めます。",
    "keys.range": (from, to) => `${from}〜${to}`,
    "keys.keys": (range) => `鍵盤 ${range}`,
    "keys.beyond": (name, low, high) => `${name}: エンジンが鳴らせるのは${low}〜${high}です`,
    "compare.voice": (index, name, path) => [{ name: path }, `の音色${index}「`, name, "」"],
    "compare.waiting": ["Aは", "です。比べる音色Bを選んでください。"],
    "compare.operatorField": (k, field) => `オペレーター${k} ${field}`,
    "compare.differing": (values) => (values === 0 ? "AとBは同じ音です。" : `AとBは${values}個の値が違います。`),
    "compare.playA": "Aを鳴らす",
    "compare.playB": "Bを鳴らす",
    "compare.table": "比較",
    "compare.value": "値",
    "compare.same": "同じ？",
    "compare.isSame": "同じ",
    "compare.differs": "違う",
    "zip.making": (banks) => `${count(banks)}バンクすべてをまとめたzip: 作成中…`,
    "zip.all": (banks) => `${count(banks)}バンクすべてをまとめたzip`,
    "newBank.add": "新しいバンクに追加",
    "newBank.undo": "元に戻す",
    "newBank.redo": "やり直し",
    "newBank.heading": "新しいバンク",
    "newBank.voiceName": "音色名",
    "newBank.bankName": "バンク名",
    "newBank.selectFirst": "先に「すべての音色」の一覧で音色を選んでください（「鳴らす」ボタンでも選べます）。" +
      "何も追加していません。",
    "newBank.full": "新しいバンクはいっぱいです（128スロットすべてに音色があります）。何も追加していません。",
    "newBank.added": (at) => `スロット${at}に追加しました。`,
    "newBank.bytes": (used, encoding) => `8バイト中${used}バイト（${encoding}）`,
    "newBank.refused": (character, encoding) => `「${character}」は、この音色の文字コード${encoding}では書けません。` +
      "名前は変わりません。",
    "newBank.tooLong": (encoding, dropped, whole) => `名前は${encoding}で8バイトまでです。` +
      (whole ? `「${dropped}」は追加しません。` : `追加した分は「${dropped}」の前で切りました。`),
    "newBank.renamed": (at) => `スロット${at}の名前を変えました。`,
    "newBank.write": (texts, encoding) => (texts.length === 1 ? `「${texts[0]}」を${encoding}で書く`
      : `${texts.length}個の名前を${encoding}で書く`),
    "newBank.written": (texts, encoding) => `${encoding}で書きました: ${texts.map((t) => `「${t}」`).join("")}。`,
    "newBank.mixed": "このバンクにはShift_JISとWindows-1252の名前が混ざっています。次に開いたとき、どちらかが" +
      "正しく読めません。",
    "newBank.unwritable": (texts, encoding) => `${texts.map((t) => `「${t}」`).join("")}は${encoding}では書けません。`,
    "newBank.noName": "バンクには名前が必要です。",
    "newBank.nameTooLong": (most, has) => `バンク名はUTF-8で${count(most)}バイトまでです（この名前は${count(has)}バイト）。` +
      "短くするまで保存できません。",
    "newBank.fxbRefused": "エラー: .fxbを含むバンク名は、プログラムがそのようなソースを拒むのと同じく受け付けません。",
    "newBank.fmb": "新しいバンク（.fmb）",
    "newBank.fxb": "新しいバンク（.fxb）",
    "newBank.listing": "新しいバンクの音色リスト（.txt）",
    "newBank.replace": (path) => `新しいバンクの音色を${path}の音色に置き換えますか？`,
    "newBank.holds": (path) => `新しいバンクに${path}の音色を入れました。`,
    "picture.heading": (alg, fb) => `アルゴリズム${alg}、フィードバック${fb}`,
    "picture.modulates": (from, to) => `オペレーター${from}が${to}を変調`,
    "picture.output": "出力",
    "picture.feedback": "オペレーター1は自分にフィードバック",
    "picture.reaches": (operators) => `${operators.join("、")}が出力に届く`,
    "picture.label": (alg, fb, said) => `アルゴリズム${alg}、フィードバック${fb}: ${said.join("、")}`,
    "values.noLfo": "働かない: 音色データにLFOはない",
    "values.fbTop": (fb) => `（${fb}: 最上位ビットはフィードバックではない）`,
    "values.unheard": (value) => `${value}（LFOなし）`,
    "values.voice": "音色の値",
    "values.of": "対象",
    "values.fb": "フィードバック、fb & 7",
    "values.pan": "パン",
    "values.panBits": "ビット1が左、ビット0が右",
    "values.voiceRow": "音色",
    "values.operators": "オペレーターの値",
    "values.dt2": "粗いデチューン、sr >> 6",
    "values.tl": "tl & 127、1あたり0.75 dB",
    "values.operator": (k) => `オペレーター${k}`,
  };

  // The English a Japanese word may hold: what is kept as it is in both languages.
  const kKept = [
    "fmb", "fxb", "syx", "txt", "zip", "wav", "fmb2fxb", "AR", "DR", "SR", "RR", "SL", "TL", "KS", "ML",
    "DT", "DT2", "ALG", "FB", "AMS", "PMS", "MIDI", "WAV", "WAVs", "dB", "Hz", "ms", "Escape", "Enter", "Shift",
    "Space", "Delete", "Alt", "Ctrl", "Cmd", "Home", "End", "Page", "Up", "Down", "Shift_JIS", "Windows",
    "JIS", "LFO", "UTF", "Chromium", "Firefox", "WebKit", "Safari", "Chrome", "Edge", "Mac", "KiB", "MiB", "MB", "KB",
    "FM", "A", "B", "C", "D", "E", "F", "G", "H", "J", "K", "S", "T", "U", "W", "X", "Y", "Z", "Tab",
  ];

  // The page's language where none was chosen: Japanese where the browser's first language is.
  const languageOf = (languages) => (/^ja\b/i.test((languages && languages[0]) || "") ? "ja" : "en");

  const api = { tables: { en, ja }, kKept, languageOf, count, plural, nnn };
  if (typeof module === "object" && module.exports) {
    module.exports = api;
  } else {
    root.fmb2fxbWords = api;
  }
})(this);
