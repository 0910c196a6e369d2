// Scanning a page in batches without freezing it. The MutationObserver only queues the nodes it
// reports; the scan runs later in short slices, reads each candidate once per text (an element
// whose text did not change is skipped, one that a site reused for other text is read again),
// hands items to `analyse` in batches, and turns a huge burst of mutations into one rescan.

export const BATCH_SIZE = 50;
export const BURST_LIMIT = 1000;

export class Scanner {
  #roots = [];
  #candidates = [];
  #cursor = 0;
  #batch = [];
  #seen = new WeakMap();
  #rescan = false;
  #scheduled = false;

  // candidatesIn(node) → elements to consider; describe(element) → {signature, …} or null;
  // analyse(items) receives each batch; schedule(run) calls run(deadline) later, where
  // deadline.timeRemaining() says whether the slice may go on.
  constructor({ root, candidatesIn, describe, analyse, schedule, batchSize = BATCH_SIZE, burstLimit = BURST_LIMIT }) {
    Object.assign(this, { root, candidatesIn, describe, analyse, schedule, batchSize, burstLimit });
  }

  get idle() {
    return !this.#scheduled && this.#roots.length === 0 && this.#cursor >= this.#candidates.length && !this.#rescan;
  }

  // Everything under the root again; elements whose text did not change stay skipped.
  rescanAll() {
    this.#rescan = true;
    this.#roots = [];
    this.#wake();
  }

  queue(node) {
    if (this.#rescan || !node) return;
    this.#roots.push(node);
    if (this.#roots.length > this.burstLimit) {
      this.rescanAll();
      return;
    }
    this.#wake();
  }

  // MutationObserver records: added nodes and changed texts, nothing else.
  noteMutations(records) {
    for (const record of records) {
      if (this.#rescan) return;
      if (record.type === "characterData") {
        this.queue(record.target.parentElement ?? record.target.parentNode);
      } else {
        for (const node of record.addedNodes) {
          if (node.nodeType === 1) this.queue(node);
          else if (node.nodeType === 3) this.queue(node.parentElement ?? node.parentNode);
        }
      }
    }
  }

  // Forget an element, so that it is read again (after the settings changed, for instance).
  forget(element) {
    this.#seen.delete(element);
  }

  #wake() {
    if (this.#scheduled) return;
    this.#scheduled = true;
    this.schedule((deadline) => this.#slice(deadline));
  }

  #slice(deadline) {
    this.#scheduled = false;
    if (this.#rescan) {
      this.#rescan = false;
      this.#roots = [this.root];
      this.#candidates = [];
      this.#cursor = 0;
    }
    // At least one step per slice, so a busy page still makes progress.
    let first = true;
    while (first || deadline.timeRemaining() > 0) {
      first = false;
      if (this.#cursor < this.#candidates.length) {
        this.#consider(this.#candidates[this.#cursor]);
        this.#cursor += 1;
        if (this.#batch.length >= this.batchSize) this.#flush();
      } else if (this.#roots.length > 0) {
        this.#candidates = [...this.candidatesIn(this.#roots.shift())];
        this.#cursor = 0;
      } else {
        break;
      }
    }
    this.#flush();
    if (this.#roots.length > 0 || this.#cursor < this.#candidates.length) this.#wake();
  }

  #consider(element) {
    const item = this.describe(element);
    if (!item) return;
    if (this.#seen.get(element) === item.signature) return;
    this.#seen.set(element, item.signature);
    this.#batch.push(item);
  }

  #flush() {
    if (this.#batch.length === 0) return;
    const batch = this.#batch;
    this.#batch = [];
    this.analyse(batch);
  }
}

// Slices of at most SLICE_MS, in idle time when the browser offers it.
export const SLICE_MS = 8;

export function scheduleSlice(run, clock = globalThis.performance) {
  const budget = (start) => ({ timeRemaining: () => Math.max(0, start + SLICE_MS - clock.now()) });
  if (typeof globalThis.requestIdleCallback === "function") {
    globalThis.requestIdleCallback(
      (deadline) => {
        const start = clock.now();
        run(deadline.didTimeout ? budget(start) : { timeRemaining: () => Math.min(deadline.timeRemaining(), budget(start).timeRemaining()) });
      },
      { timeout: 300 },
    );
  } else {
    globalThis.setTimeout(() => run(budget(clock.now())), 0);
  }
}
