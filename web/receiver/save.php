<?php
// The smallest receiver of the session page's save-url= option on a plain
// PHP host: each session's sidecar and journal in the folder $Results,
// named as mlstim-session names them (P01.comp-length.json and
// P01.comp-length.journal.csv), a journal line written only at its place
// (the next after those stored), under a lock, and acknowledged only once
// it is flushed (to the disk with fsync on PHP 8.1 and later). A line sent
// again is acknowledged again, never stored twice. The page is given save-url=https://HOST/PATH/save.php and posts
// to save.php/session, save.php/line, save.php/finish and save.php/release.
//
// Put the folder outside what the web server serves (or deny it), make it
// writable by PHP, and set $Results to it.

$Results = __DIR__ . '/results';
$BodyLimit = 64 * 1024;

// The journal's first line as mlstim writes it (a byte-order mark and the
// column names): the page sends only the lines after it.
const JournalHeader = "\u{FEFF}participant,plan,seed,trial,block,plan-line,label,kind,main-length,main-width,frame-gray,fill-gray,fin-gray,frame-thickness,fin-thickness,fin-length,fin-angle,pair-gap,comp-length,comp-width,comparison-side,rating,wording,score,rt-ms,time,main-length-deg,comp-length-deg,withdrawn,method,presentation,series,direction,start-length,answer,changes,reversal,step\r\n";

header('Access-Control-Allow-Origin: *');
header('Content-Type: application/json; charset=utf-8');
header('Cache-Control: no-store');

function answer(int $status, array $body): void
{
    http_response_code($status);
    echo json_encode($body, JSON_UNESCAPED_UNICODE | JSON_UNESCAPED_SLASHES);
    exit;
}

// A name of the file layer's kind: letters, digits, '.', '_' and '-', and
// not a folder's name.
function checkedName($name): string
{
    if (!is_string($name) || !preg_match('/^[A-Za-z0-9._-]{1,100}$/', $name) || $name[0] === '.')
        answer(400, ['error' => 'participant and plan take letters, digits, ".", "_" and "-"']);
    return $name;
}

// Flushes a file to PHP's side, and on PHP 8.1 and later (fsync) to the
// disk.
function flushed($file): bool
{
    return fflush($file) && (!function_exists('fsync') || fsync($file));
}

// Writes a whole file: a temporary file beside it, flushed, renamed into
// place, so that no half-written sidecar takes the place of one.
function writeWhole(string $path, string $text): void
{
    $temporary = $path . '.part';
    $file = fopen($temporary, 'wb');
    if ($file === false || fwrite($file, $text) !== strlen($text) || !flushed($file) || !fclose($file) || !rename($temporary, $path))
        answer(500, ['error' => 'cannot write ' . basename($path)]);
}

// The journal's whole lines after the header (each with its "\n"), and the
// length of the file up to its last whole line: a line cut short by a
// failed write is no line, and the next one is written in its place.
function storedLines(string $path): array
{
    if (!is_file($path))
        return [[], 0];
    $text = file_get_contents($path);
    if ($text === false)
        answer(500, ['error' => 'cannot read ' . basename($path)]);
    $length = strrpos($text, "\n");
    $length = $length === false ? 0 : $length + 1;
    $lines = preg_split('/(?<=\n)/', substr($text, 0, $length), -1, PREG_SPLIT_NO_EMPTY);
    return [array_slice($lines, 1), $length];
}

// Stores one line at its place (a line already there is stored once) and
// answers how many the journal holds, or answers the refusal.
function storeLine(string $journalPath, string $sidecarPath, int $place, $line): int
{
    if (!is_string($line) || substr($line, -1) !== "\n" || substr_count($line, "\n") !== 1)
        answer(422, ['error' => 'a line takes its place (1, 2, ...) and one journal line']);
    if (!is_file($sidecarPath))
        answer(409, ['error' => 'no session is open: send the session first']);
    [$lines, $length] = storedLines($journalPath);
    $stored = count($lines);
    if ($place <= $stored) {
        if ($lines[$place - 1] === $line)
            return $stored;
        answer(409, ['error' => 'a different line is stored at that place', 'stored' => $stored]);
    }
    if ($place > $stored + 1)
        answer(409, ['error' => 'send the earlier lines first', 'stored' => $stored]);
    $journal = fopen($journalPath, 'c+b');
    if ($journal === false || !ftruncate($journal, $length) || fseek($journal, $length) !== 0
        || fwrite($journal, $line) !== strlen($line) || !flushed($journal) || !fclose($journal))
        answer(500, ['error' => 'cannot write ' . basename($journalPath)]);
    return $stored + 1;
}

if ($_SERVER['REQUEST_METHOD'] !== 'POST')
    answer(405, ['error' => 'POST only']);
$kind = basename($_SERVER['PATH_INFO'] ?? '');
if (!in_array($kind, ['session', 'line', 'finish', 'release'], true))
    answer(404, ['error' => 'unknown request']);
$raw = file_get_contents('php://input', false, null, 0, $BodyLimit + 1);
if ($raw === false || strlen($raw) > $BodyLimit)
    answer(413, ['error' => 'the request is too large']);
$body = json_decode($raw, true);
if (!is_array($body))
    answer(400, ['error' => 'the request is not JSON']);
// A page that goes may send the lines it has not heard stored (place and
// lines); without them there is nothing to do.
if ($kind === 'release' && !isset($body['lines'])) {
    http_response_code(204);
    exit;
}

$participant = checkedName($body['participant'] ?? null);
$plan = checkedName($body['plan'] ?? null);
$base = $Results . '/' . $participant . '.' . preg_replace('/\.csv$/i', '', $plan);
$sidecarPath = $base . '.json';
$journalPath = $base . '.journal.csv';

// One request of a session at a time.
$lock = fopen($base . '.lock', 'c');
if ($lock === false || !flock($lock, LOCK_EX))
    answer(500, ['error' => 'cannot lock the session']);

switch ($kind) {
case 'session':
    if (!is_string($body['sidecar'] ?? null))
        answer(400, ['error' => 'the sidecar is missing']);
    if (!is_file($sidecarPath))
        writeWhole($sidecarPath, $body['sidecar']);
    elseif (file_get_contents($sidecarPath) !== $body['sidecar'])
        answer(409, ['error' => 'another session of this participant and plan is stored here']);
    if (!is_file($journalPath))
        writeWhole($journalPath, JournalHeader);
    answer(200, ['stored' => count(storedLines($journalPath)[0])]);

case 'line':
case 'release':
    $place = $body['place'] ?? null;
    $batch = $kind === 'line' ? [$body['line'] ?? null] : $body['lines'];
    if (!is_array($batch) || !is_int($place) || $place < 1)
        answer(422, ['error' => 'lines take their place (1, 2, ...)']);
    foreach ($batch as $line)
        $stored = storeLine($journalPath, $sidecarPath, $place++, $line);
    if ($kind === 'release') {
        http_response_code(204);
        exit;
    }
    answer(200, ['stored' => $stored]);

case 'finish':
    if (!is_string($body['sidecar'] ?? null))
        answer(400, ['error' => 'the sidecar is missing']);
    if (!is_file($sidecarPath))
        answer(409, ['error' => 'no session is open: send the session first']);
    writeWhole($sidecarPath, $body['sidecar']);
    answer(200, ['finished' => true]);
}
