import assert from "node:assert/strict";
import { test } from "node:test";
import { channelKey } from "../src/shared/channelKey.js";

test("channel keys are those of the native hosts", () => {
  const cases = [
    ["https://www.youtube.com/@SomeChannel/videos", "somechannel"],
    ["  @SomeChannel \n", "somechannel"],
    ["http://m.youtube.com/c/Name?x=1", "name"],
    ["youtube.com/channel/UCabc", "ucabc"],
    ["@", ""],
    ["https://www.youtube.com/", ""],
    ["@c/x", "c"],
    ["www.youtube.com", "youtube.com"],
    ["youtube.com/user/x", "user"],
    ["\u00a0\u2003@Chaîne\u3000", "chaîne"],
    ["\u0085@nel", "nel"], // NEL is white space for the hosts, not for String.prototype.trim
    ["\ufeff@bom", "\ufeff@bom"], // and U+FEFF the other way round
    ["@ÉCOLE", "école"],
    ["https://https://x", "https:"],
  ];
  for (const [reference, key] of cases) assert.equal(channelKey(reference), key, reference);
});
