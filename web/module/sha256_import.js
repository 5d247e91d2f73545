// Put before the module's JavaScript, outside its factory: the SHA-256 that
// the module's Sha256Hex calls (web_shared.cpp), from npm's
// @noble/hashes, which scripts/web.sh bundles into the module's file.
import { sha256 as nobleSha256 } from "@noble/hashes/sha2.js";
