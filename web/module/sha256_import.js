// Put before the module's JavaScript, outside its factory: the SHA-256 that
// the module's Sha256Hex calls (sha256_browser.cpp). scripts/web.sh places
// noble-hashes's files beside mlstim.mjs.
import { sha256 as nobleSha256 } from "./noble-hashes/sha2.js";
