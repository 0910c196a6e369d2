// What a page script makes of one text's detections.

// The best detection when it reaches the threshold, with the triggers of every detection that
// does as reasons; null when the text stays visible.
export function verdictOf(detections, threshold) {
  let best = null;
  for (const detection of detections) {
    if (!best || detection.score > best.score) best = detection;
  }
  if (!best || !(best.score >= threshold)) return null;
  const reasons = [];
  for (const detection of detections) {
    if (detection.score >= threshold && detection.trigger && !reasons.includes(detection.trigger)) reasons.push(detection.trigger);
  }
  return { category: best.category, score: best.score, reasons: reasons.length > 0 ? reasons : [best.category] };
}

// The event a masked item leaves in the journal (the background adds its id, date and action).
export function maskEvent({ kind, verdict, text, url, channelHandle = "", channelName = "" }) {
  return { kind, category: verdict.category, score: verdict.score, reasons: verdict.reasons, text, url, channelHandle, channelName };
}
