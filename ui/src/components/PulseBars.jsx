// Three bars side by side that pulse one after the other while a scan runs.
export default function PulseBars({ gradient }) {
  return (
    <div className="flex gap-2">
      {[0, 0.2, 0.4].map((delay) => (
        <div
          key={delay}
          className={`h-1 flex-1 rounded-full bg-gradient-to-r ${gradient} animate-pulse-bar`}
          style={{ animationDelay: `${delay}s` }}
        />
      ))}
    </div>
  );
}
